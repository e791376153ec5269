// The bounded sort engines over an array of pointer cells with a caller's order: an introsort,
// and a stable merge sort. They know no container: they see cells, counts and
// `iLess(const Cell*, const Cell*)`.
//
// Invariants:
// - the cells are always a permutation of what they held: a cell changes place only as bits,
//   and an element held aside (a Hole) is put back on every exit, a throwing order included;
// - every access stays inside the range given: no loop relies on the order for its end. The
//   engine follows the standard library's introsort step for step (the same comparisons in the
//   same order, hence the same result, ties included, for any strict weak ordering); where that
//   algorithm runs unguarded, trusting the order to stop a scan, a bound holds any other order
//   in, at one compare per step;
// - with any order, O(n log n) comparisons;
// - the merge sort keeps equivalent elements in their order: for a strict weak ordering its
//   result is the one stable order. Every loop of it advances by one cell per comparison,
//   whatever the answer.
#pragma once

#include "ZYMListLookAhead.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zym_sort {

// The floor of log2(iCount), for iCount >= 1: the sorts' bounds are multiples of it.
inline int FloorLog2(int iCount) {
  int log = 0;
  for (int rest = iCount; rest > 1; rest >>= 1)
    ++log;
  return log;
}

// Ranges of at most this many cells are left to the final insertion sort.
constexpr std::ptrdiff_t kInsertionRun = 16;

// An element held aside while the sort looks for its place. The cell it belongs in, the hole,
// holds stale bits until the destructor puts the element there, on a throwing comparison too:
// the cells are a permutation again whenever the hole is gone.
template <class Cell>
class Hole {
public:
  Hole(Cell* iAt, Cell iHeld) : _At(iAt), _Held(iHeld) {}
  Hole(const Hole&) = delete;
  Hole& operator=(const Hole&) = delete;
  ~Hole() { *_At = _Held; }

  Cell* At() const { return _At; }
  Cell* Held() { return &_Held; }
  // Fills the hole from cell `iFrom`, which becomes the hole.
  void TakeFrom(Cell* iFrom) {
    *_At = *iFrom;
    _At = iFrom;
  }

private:
  Cell* _At;  // the hole
  Cell _Held; // the element that belongs in the hole
};

template <class Cell, class Less>
void MoveMedianToFirst(Cell* ioResult, Cell* iA, Cell* iB, Cell* iC, Less iLess) {
  Cell* median;
  if (iLess(iA, iB))
    median = iLess(iB, iC) ? iB : (iLess(iA, iC) ? iC : iA);
  else
    median = iLess(iA, iC) ? iA : (iLess(iB, iC) ? iC : iB);
  std::swap(*ioResult, *median);
}

// Partitions [iFirst, iLast) around the median of three, which stays at iFirst; answers the
// cut, inside (iFirst, iLast). The scans stop at elements a consistent order always finds
// before the bounds; the bounds only hold other comparisons in.
template <class Cell, class Less>
Cell* Partition(Cell* iFirst, Cell* iLast, Less iLess) {
  MoveMedianToFirst(iFirst, iFirst + 1, iFirst + (iLast - iFirst) / 2, iLast - 1, iLess);
  Cell* pivot = iFirst;
  Cell* leftmost = iFirst;
  Cell* rightmost = iLast - 1;
  Cell* left = iFirst + 1;
  Cell* right = iLast;
  const bool ahead = iLast - iFirst >= zym_lookahead::kPrefetchFrom;
  while (true) {
    while (iLess(left, pivot) && left < rightmost) {
      ++left;
      if (ahead && rightmost - left > zym_lookahead::kSortLookAhead)
        zym_lookahead::PrefetchObjectOf(left[zym_lookahead::kSortLookAhead]);
    }
    --right;
    while (iLess(pivot, right) && right > leftmost) {
      --right;
      if (ahead && right - leftmost > zym_lookahead::kSortLookAhead)
        zym_lookahead::PrefetchObjectOf(right[-zym_lookahead::kSortLookAhead]);
    }
    if (!(left < right))
      return left;
    std::swap(*left, *right);
    ++left;
  }
}

// Moves the element at `iAt` down into the sorted cells before it, no lower than `iFloor`.
// The partitions leave every element at most kInsertionRun cells above its place, so a
// consistent order never meets the travel bound.
template <class Cell, class Less>
inline void LinearInsert(Cell* iAt, Cell* iFloor, Less iLess) {
  Cell* lowest = iAt - iFloor > kInsertionRun ? iAt - kInsertionRun : iFloor;
  Hole<Cell> hole(iAt, *iAt);
  for (Cell* next = iAt - 1; next >= lowest && iLess(hole.Held(), next); --next)
    hole.TakeFrom(next);
}

template <class Cell, class Less>
void InsertionSort(Cell* iFirst, Cell* iLast, Less iLess) {
  for (Cell* i = iFirst + 1; i < iLast; ++i) {
    if (iLess(i, iFirst)) {
      Cell smallest = *i;
      std::move_backward(iFirst, i, i + 1);
      *iFirst = smallest;
    } else {
      LinearInsert(i, iFirst, iLess);
    }
  }
}

// Sifts the hole down through the heap of `iLength` cells at `ioHeap`, then its element back
// up; every index stays below `iLength`.
template <class Cell, class Less>
void AdjustHeap(Cell* ioHeap, std::ptrdiff_t iLength, Hole<Cell>& ioHole, Less iLess) {
  const std::ptrdiff_t top = ioHole.At() - ioHeap;
  std::ptrdiff_t child = top;
  while (child < (iLength - 1) / 2) {
    child = 2 * (child + 1);
    if (iLess(ioHeap + child, ioHeap + (child - 1)))
      --child;
    ioHole.TakeFrom(ioHeap + child);
  }
  if ((iLength & 1) == 0 && child == (iLength - 2) / 2) {
    child = 2 * (child + 1);
    ioHole.TakeFrom(ioHeap + (child - 1));
  }
  std::ptrdiff_t hole = ioHole.At() - ioHeap;
  std::ptrdiff_t parent = (hole - 1) / 2;
  while (hole > top && iLess(ioHeap + parent, ioHole.Held())) {
    ioHole.TakeFrom(ioHeap + parent);
    hole = parent;
    parent = (hole - 1) / 2;
  }
}

// Moves the heap's top to cell `iResult` (at or past `iLength`) and the element there into
// the heap.
template <class Cell, class Less>
void PopHeap(Cell* ioHeap, std::ptrdiff_t iLength, Cell* iResult, Less iLess) {
  Hole<Cell> hole(ioHeap, *iResult);
  *iResult = *ioHeap;
  AdjustHeap(ioHeap, iLength, hole, iLess);
}

template <class Cell, class Less>
void HeapSort(Cell* ioCells, std::ptrdiff_t iLength, Less iLess) {
  for (std::ptrdiff_t parent = (iLength - 2) / 2; parent >= 0; --parent) {
    Hole<Cell> hole(ioCells + parent, ioCells[parent]);
    AdjustHeap(ioCells, iLength, hole, iLess);
  }
  for (std::ptrdiff_t last = iLength - 1; last > 0; --last)
    PopHeap(ioCells, last, ioCells + last, iLess);
}

template <class Cell, class Less>
void IntrosortLoop(Cell* iFirst, Cell* iLast, int iDepthLimit, Less iLess) {
  while (iLast - iFirst > kInsertionRun) {
    if (iDepthLimit == 0) {
      HeapSort(iFirst, iLast - iFirst, iLess);
      return;
    }
    --iDepthLimit;
    Cell* cut = Partition(iFirst, iLast, iLess);
    IntrosortLoop(cut, iLast, iDepthLimit, iLess);
    iLast = cut;
  }
}

// Sorts the `iCount` cells at `ioCells`; on a throwing order the exception passes with the
// cells a permutation of what they held. `iLess` is passed by value: a small order then stays
// in registers across its calls.
template <class Cell, class Less>
void BoundedSort(Cell* ioCells, int iCount, Less iLess) {
  if (iCount < 2)
    return;
  Cell* end = ioCells + iCount;
  IntrosortLoop(ioCells, end, 2 * FloorLog2(iCount), iLess);
  if (iCount > kInsertionRun) {
    InsertionSort(ioCells, ioCells + kInsertionRun, iLess);
    for (Cell* i = ioCells + kInsertionRun; i < end; ++i) {
      zym_lookahead::PrefetchAhead<zym_lookahead::kSortLookAhead>(ioCells, int(i - ioCells),
                                                                  iCount);
      LinearInsert(i, ioCells, iLess);
    }
  } else {
    InsertionSort(ioCells, end, iLess);
  }
}

// --- The stable merge sort -------------------------------------------------------------------

// Runs of at most this many cells are sorted by insertion before the merges.
constexpr std::ptrdiff_t kMergeRun = 12;

// Stable insertion: an element passes only those that come strictly after it.
template <class Cell, class Less>
void StableInsertionSort(Cell* iFirst, Cell* iLast, Less iLess) {
  for (Cell* i = iFirst + 1; i < iLast; ++i) {
    Hole<Cell> hole(i, *i);
    for (Cell* next = i - 1; next >= iFirst && iLess(hole.Held(), next); --next)
      hole.TakeFrom(next);
  }
}

// Sorts the `iCount` cells at `ioCells` through `ioBuffer`, room for iCount / 2 cells; on a
// throwing order the exception passes with the cells a permutation of what they held. The
// lower run waits in the buffer while the merge fills the cells from the front: the cells it
// writes are always those the two runs have given up, so a comparison that reads the cells may
// meet an element of the lower run both in the buffer and in a cell it had left.
template <class Cell, class Less>
void MergeSort(Cell* ioCells, std::ptrdiff_t iCount, Cell* ioBuffer, Less iLess) {
  if (iCount <= kMergeRun) {
    StableInsertionSort(ioCells, ioCells + iCount, iLess);
    return;
  }
  const std::ptrdiff_t half = iCount / 2;
  MergeSort(ioCells, half, ioBuffer, iLess);
  MergeSort(ioCells + half, iCount - half, ioBuffer, iLess);
  std::memcpy(ioBuffer, ioCells, static_cast<std::size_t>(half) * sizeof(Cell));
  // The lower run's rest goes to the cells from `Out` on, however the merge ends. Each step
  // advances Out and one of the runs, so there are always as many of those elements as cells
  // between Out and the upper run's next: when the upper run is used up they are the last
  // cells, and when the order throws they are the cells that hold stale copies.
  struct LowerRest {
    Cell* Lower;
    Cell* const End;
    Cell* Out;
    ~LowerRest() { std::memcpy(Out, Lower, static_cast<std::size_t>(End - Lower) * sizeof(Cell)); }
  } rest{ioBuffer, ioBuffer + half, ioCells};
  Cell* upper = ioCells + half;
  Cell* const upperEnd = ioCells + iCount;
  // An upper element goes first only if strictly before: equivalent ones keep their order.
  while (rest.Lower < rest.End && upper < upperEnd)
    *rest.Out++ = iLess(upper, rest.Lower) ? *upper++ : *rest.Lower++;
}

} // namespace zym_sort
