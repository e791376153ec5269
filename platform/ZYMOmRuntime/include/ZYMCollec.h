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

/// The object-model runtime.
namespace plx {
/// The runtime's calls for the libraries built on it: sort verification, meta-object creation.
namespace internal {

/// Sort verification. With null: true when sorts must be verified. With a verdict (true: the
/// two sorts agreed): takes the verdict; a false one is reported on standard error. The answer
/// is then meaningless.
///
/// A collection that verifies a sort sorts its elements with two different algorithms and
/// compares the two orders bit for bit: the same pointer at every position. Two correct sorts
/// may order equivalent elements differently, so a comparison with ties (two different
/// elements that compare equal, such as two features of one name) can get the verdict false
/// although both orders are sorted. The verdict is meaningful for comparisons that order every
/// two different elements.
ZYM_OMRUNTIME_API bool ZYMCollecSortCheck(const bool* iVerdict);

} // namespace internal
} // namespace plx
