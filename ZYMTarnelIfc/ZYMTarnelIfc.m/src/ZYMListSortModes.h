// The list's two sort modes over its slots: normal, the bounded introsort with the caller's
// comparison; verification, the stable merge sort checked against the introsort on a copy.
//
// Invariants: both leave the slots a permutation of what they held and touch no reference
// count; neither reads or writes a slot outside the `iCount` given.
#pragma once

#include "ZYMListStorage.h"

namespace zym_list {

// Sorts the `iCount` slots at `ioSlots` as std::sort would with `iCompare`.
void SortNormally(Element* ioSlots, int iCount, List::CompareFunction iCompare);

// Verification mode for two or more slots: the slots in the stable order of `iCompare`, and
// the verdict whether the normal sort of their previous order agrees bit for bit handed to the
// runtime.
void VerifiedSort(Element* ioSlots, int iCount, List::CompareFunction iCompare);

} // namespace zym_list
