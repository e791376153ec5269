// The list's precondition checks: the published condition texts, each named once, and the
// fatal error that reports them.
//
// Invariant: every failed check reports the same file and line,
// ZYMLISTV_ZYMIMmiMechanicalFeature.cpp at kCheckLine, with its condition as text; callers match on
// all three.
#pragma once

namespace zym_list {

// The published texts, as callers match them.
constexpr char kPositionCondition[] = "iPos > 0 && iPos <= _Size";
constexpr char kInsertPositionCondition[] = "iPos >= 1 && iPos <= _Size+1";
constexpr char kSwapCondition[] = "iPos1 > 0 && iPos1 <= _Size && iPos2 > 0 && iPos2 <= _Size";
constexpr char kSizeCondition[] = "iSize >= 0";
constexpr char kStorageCountCondition[] = "iCount >= 0";
constexpr char kIdentityCountCondition[] = "iCount >= 0 && iCount <= _Size";
constexpr char kSortEditCondition[] = "list edited by a comparison of its own QuickSort";
constexpr char kWalkEditCondition[] = "list edited by a query or release of its own identity walk";
constexpr char kReleaseEditCondition[] = "list edited while it releases its elements";
constexpr char kDestroyEditCondition[] = "list edited while it is destroyed";

// Ends in ZYMFatalErrorSimple with `iCondition`.
[[noreturn]] void CheckFailed(const char* iCondition);

// 1 <= iPos <= iSize, else the position error.
inline void CheckPosition(int iPos, int iSize) {
  if (!(iPos > 0 && iPos <= iSize))
    CheckFailed(kPositionCondition);
}

// Ends in the fatal error when the list whose capacity field is `iCapacity` is being sorted
// (SortingMark): the sort holds elements aside, and reads its slots again after the
// comparison returns.
inline void CheckNotSorted(int iCapacity) {
  if (iCapacity < 1)
    CheckFailed(kSortEditCondition);
}

} // namespace zym_list
