// Requests for the objects that a walk over pointer cells touches next, so that a wait for
// memory overlaps the steps before it. Knows no container: a cell is anything one pointer wide
// whose bits are the address of an object.
//
// Invariants: a request is only a hint: it reads the cell it names, which is always inside the
// walk's cells, and changes nothing, so the calls a walk makes stay the same, in the same order.
#pragma once

#include <cstring>

namespace zym_lookahead {

// Always inlined, as are the helpers below: a request has no effect that the compiler sees, so a
// call of it that is not inlined first may be dropped as useless.
__attribute__((always_inline)) inline void PrefetchObject(const void* iObject) {
#if defined(__GNUC__)
  __builtin_prefetch(iObject);
#else
  (void)iObject;
#endif
}

// The object whose address cell `iCell` holds.
template <class CellType>
__attribute__((always_inline)) inline void PrefetchObjectOf(const CellType& iCell) {
  static_assert(sizeof(CellType) == sizeof(void*), "a cell is one pointer");
  const void* object;
  std::memcpy(&object, &iCell, sizeof object);
  PrefetchObject(object);
}

// Walks over fewer elements than this request nothing ahead: their objects are few and mostly
// in cache already, and the walk stays as short as it was.
constexpr int kPrefetchFrom = 64;

// How many elements ahead a walk that stores or releases requests objects. Its steps are short
// (a reference-count update each): a miss to memory takes dozens of them, and only a distance
// this long keeps enough misses in flight to use all that the core can track (at 32, a cold
// walk took 6-10 % longer).
constexpr int kWalkLookAhead = 64;

// The same for the sort's scans: a comparison is a longer step, and requests 64 ahead came back
// evicted often enough to slow a cold sort by about a tenth.
constexpr int kSortLookAhead = 32;

// In a walk over the `iCount` cells at `iCells` from the first to the last, requests the object
// `Distance` places after `iIndex`.
template <int Distance = kWalkLookAhead, class CellType>
__attribute__((always_inline)) inline void PrefetchAhead(const CellType* iCells, int iIndex,
                                                         int iCount) {
  if (iCount >= kPrefetchFrom && iIndex + Distance < iCount)
    PrefetchObjectOf(iCells[iIndex + Distance]);
}

// The same in a walk from the last cell to the first: the object kWalkLookAhead places before.
template <class CellType>
__attribute__((always_inline)) inline void PrefetchBehind(const CellType* iCells, int iIndex,
                                                          int iCount) {
  if (iCount >= kPrefetchFrom && iIndex >= kWalkLookAhead)
    PrefetchObjectOf(iCells[iIndex - kWalkLookAhead]);
}

} // namespace zym_lookahead
