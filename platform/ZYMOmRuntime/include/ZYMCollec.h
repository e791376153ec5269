/// @file
/// Settings shared by the object model's collections.
#pragma once

#include "ZYMOmRuntimeExport.h"

/// Settings shared by the collections.
namespace ZYMCollec {
/// What emptying a collection does with its storage. The fixed underlying type lets callers
/// pass other values, which act as KeepAllocation.
enum MemoryHandling : int {
  KeepAllocation = 0,   ///< keep the storage for later elements
  ReleaseAllocation = 1 ///< give the storage back
};
} // namespace ZYMCollec

namespace plx {
namespace internal {

/// With null: true when sorts must be verified. With a verdict (true: the two sorts agreed):
/// takes the verdict; a false one is reported on standard error. The answer is then
/// meaningless.
ZYM_OMRUNTIME_API bool ZYMCollecSortCheck(const bool* iVerdict);

} // namespace internal
} // namespace plx
