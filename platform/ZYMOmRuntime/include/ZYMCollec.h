// Settings shared by the object model's collections.
#pragma once

#include "ZYMOmRuntimeExport.h"

namespace ZYMCollec {
/// What emptying a collection does with its storage. The fixed underlying type lets callers
/// pass other values, which act as KeepAllocation.
enum MemoryHandling : int { KeepAllocation = 0, ReleaseAllocation = 1 };
} // namespace ZYMCollec

namespace plx {
namespace internal {

/// With null: true when sorts must be verified. With a verdict (true: the two sorts agreed):
/// takes the verdict; a false one is reported on standard error. The answer is then
/// meaningless.
ZYM_OMRUNTIME_API bool ZYMCollecSortCheck(const bool* iVerdict);

} // namespace internal
} // namespace plx
