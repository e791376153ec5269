// The list of mechanical-feature smart pointers: storage, positional editing, identity search,
// set operations and sorting.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include "ZYMBaseUnknown.h"
#include "ZYMCollec.h"
#include "ZYMFatalError.h"
#include "ZYMHashTable.h"
#include "ZYMListIdentityTable.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYM_LIST_POISONING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZYM_LIST_POISONING)
#define ZYM_LIST_POISONING 1
#endif
#if defined(ZYM_LIST_POISONING)
#include <sanitizer/asan_interface.h>
#endif

using List = ZYMListValZYMIMmiMechanicalFeature_var;
using zym_list::IdentityTable;
using Element = ZYMIMmiMechanicalFeature_var;

// The layout is published: modules compiled against the header read these members directly.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
namespace {
struct LayoutProbe : List {
  static constexpr std::size_t Size() { return offsetof(LayoutProbe, _Size); }
  static constexpr std::size_t Capacity() { return offsetof(LayoutProbe, _Capacity); }
  static constexpr std::size_t SB() { return offsetof(LayoutProbe, _SB); }
  static constexpr std::size_t Storage() { return offsetof(LayoutProbe, _Storage); }
  static constexpr int SmallBufferSlots() { return _SBSize; }
};
} // namespace
static_assert(sizeof(Element) == sizeof(void*), "an element is exactly one pointer");
static_assert(sizeof(int) == 4, "sizes and positions are signed 32-bit");
static_assert(LayoutProbe::Size() == sizeof(void*), "_Size follows the virtual-table pointer");
static_assert(LayoutProbe::Capacity() == LayoutProbe::Size() + sizeof(int), "_Capacity");
static_assert(LayoutProbe::SB() == LayoutProbe::Capacity() + sizeof(int), "_SB");
static_assert(LayoutProbe::Storage() == LayoutProbe::SB() + sizeof(Element), "_Storage");
static_assert(sizeof(List) == 2 * sizeof(void*) + 2 * sizeof(int) + sizeof(Element),
              "no padding: 32 bytes on LP64");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

const int List::_SBSize;

namespace {

// A search that finds nothing answers this position.
constexpr int kNotFound = 0;
// Every failed check reports this line of this file; callers match on the pair.
constexpr int kCheckLine = 16;

[[noreturn]] void CheckFailed(const char* iCondition) {
  ZYMFatalErrorSimple(iCondition, __FILE__, kCheckLine);
}

// --- Slots as plain pointer cells ---------------------------------------------------------

// An element is a standard-layout class whose only member is its interface pointer.
inline IUnknown*& Cell(Element& ioSlot) {
  return *reinterpret_cast<IUnknown**>(&ioSlot);
}

inline void ZeroSlots(Element* ioSlots, int iCount) {
  if (iCount > 0)
    std::memset(static_cast<void*>(ioSlots), 0, static_cast<std::size_t>(iCount) * sizeof(Element));
}

inline void MoveSlots(Element* oTo, const Element* iFrom, int iCount) {
  if (iCount > 0)
    std::memmove(static_cast<void*>(oTo), static_cast<const void*>(iFrom),
                 static_cast<std::size_t>(iCount) * sizeof(Element));
}

// Gives up the element's reference, if it holds one; the slot keeps its (now stale) bits.
inline void ReleaseSlot(const Element& iSlot) {
  if (IUnknown* object = iSlot.GetIUnknown())
    object->Release();
}

// Stores `iValue` into a null slot: exactly one reference added when it is not null.
inline void StoreIntoNull(Element& ioSlot, const Element& iValue) {
  static_cast<ZYMBaseUnknown_var&>(ioSlot) = iValue;
}

// Stores `iValue` into a slot whose content is not an element (fresh block memory).
inline void ClearAndStore(Element& ioSlot, const Element& iValue) {
  Cell(ioSlot) = nullptr;
  StoreIntoNull(ioSlot, iValue);
}

std::size_t BytesFor(int iCount) {
  if (static_cast<std::size_t>(iCount) > SIZE_MAX / sizeof(Element))
    throw std::bad_alloc();
  return static_cast<std::size_t>(iCount) * sizeof(Element);
}

// A block of `iCount` slots with undefined content.
Element* AllocateBlock(int iCount) {
  void* block = std::malloc(BytesFor(iCount));
  if (!block)
    throw std::bad_alloc();
  return static_cast<Element*>(block);
}

// The capacity that one more element than a full `iCapacity` slots grows to: twice as many,
// at most INT_MAX. Only a list already at INT_MAX has no room to grow.
int GrownFor(int iCapacity) {
  if (iCapacity == INT_MAX)
    throw std::length_error("list size past the signed 32-bit range");
  return iCapacity > INT_MAX / 2 ? INT_MAX : 2 * iCapacity;
}

// The index of `iValue` when it is one of the `iCapacity` slots at `iSlots`, else -1; lets an
// operation that moves the storage find a value that refers into it.
std::ptrdiff_t IndexIn(const Element* iSlots, int iCapacity, const Element& iValue) {
  std::less<const Element*> before;
  if (before(&iValue, iSlots) || !before(&iValue, iSlots + iCapacity))
    return -1;
  return &iValue - iSlots;
}

// --- Identity ----------------------------------------------------------------------------

// The implementation identity: what the element's object answers for CLSID_ZYMBaseUnknown,
// with the reference that the answer carries given back at once. Null for a null element.
IUnknown* IdentityOf(const Element& iElement) {
  IUnknown* object = iElement.GetIUnknown();
  if (!object)
    return nullptr;
  IUnknown* identity = nullptr;
  object->QueryInterface(CLSID_ZYMBaseUnknown, reinterpret_cast<void**>(&identity));
  if (identity)
    identity->Release();
  return identity;
}

// How many elements ahead of its identity query an object is requested: a query of an object
// that is not in the cache waits for memory, which the queries in between then overlap.
constexpr int kObjectLookAhead = 8;

// Always inlined, as are the helpers below: a request has no effect that the compiler sees, so a
// call of it that is not inlined first may be dropped as useless.
__attribute__((always_inline)) inline void PrefetchObject(IUnknown* iObject) {
#if defined(__GNUC__)
  __builtin_prefetch(iObject);
#else
  (void)iObject;
#endif
}

__attribute__((always_inline)) inline void PrefetchObject(const Element& iElement) {
  PrefetchObject(iElement.GetIUnknown());
}

// Walks over fewer elements than this request nothing ahead: their objects are few and mostly
// in cache already, and the walk stays as short as it was.
constexpr int kPrefetchFrom = 64;

// How many elements ahead a walk that stores, releases or compares requests objects. Its steps
// are short (a reference-count update each): a miss to memory takes dozens of them.
constexpr int kWalkLookAhead = 32;

// In a walk over the `iCount` cells at `iCells` from the first to the last, requests the object
// kWalkLookAhead places after `iIndex`.
template <class CellType>
__attribute__((always_inline)) inline void PrefetchAhead(const CellType* iCells, int iIndex,
                                                         int iCount) {
  if (iCount >= kPrefetchFrom && iIndex + kWalkLookAhead < iCount)
    PrefetchObject(iCells[iIndex + kWalkLookAhead]);
}

// The same in a walk from the last cell to the first: the object kWalkLookAhead places before.
template <class CellType>
__attribute__((always_inline)) inline void PrefetchBehind(const CellType* iCells, int iIndex,
                                                          int iCount) {
  if (iCount >= kPrefetchFrom && iIndex >= kWalkLookAhead)
    PrefetchObject(iCells[iIndex - kWalkLookAhead]);
}

unsigned int HashIdentity(void* iKey) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(iKey));
}

int CompareIdentity(void* iLeft, void* iRight) {
  return iLeft == iRight ? 0 : 1;
}

// --- Sorting -----------------------------------------------------------------------------

// The generic sort works on the slots as raw pointer cells: an element changes place only as
// bits, so no reference count is touched. It follows the standard library's introsort step for
// step (the same comparisons in the same order, hence the same result, ties included, for any
// strict weak ordering), and bounds every loop that relies on such an ordering for its end:
// with any other comparison it stays inside its range, keeps the cells a permutation and makes
// O(n log n) comparisons.

// The floor of log2(iCount), for iCount >= 1: the sorts' bounds are multiples of it.
int FloorLog2(int iCount) {
  int log = 0;
  for (int rest = iCount; rest > 1; rest >>= 1)
    ++log;
  return log;
}

// Ranges of at most this many cells are left to the final insertion sort.
constexpr std::ptrdiff_t kInsertionRun = 16;

// a before b exactly when the caller's comparison of a with b is negative. Passed by value:
// the function pointer then stays in a register across the calls.
class SortOrder {
public:
  explicit SortOrder(List::CompareFunction iCompare) : _Compare(iCompare) {}
  bool operator()(IUnknown** iLeft, IUnknown** iRight) const {
    return _Compare(reinterpret_cast<Element*>(iLeft), reinterpret_cast<Element*>(iRight)) < 0;
  }

private:
  List::CompareFunction _Compare;
};

// An element held aside while the sort looks for its place. The cell it belongs in, the hole,
// holds stale bits until the destructor puts the element there, on a throwing comparison too:
// the cells are a permutation again whenever the hole is gone.
class Hole {
public:
  Hole(IUnknown** iAt, IUnknown* iHeld) : _At(iAt), _Held(iHeld) {}
  Hole(const Hole&) = delete;
  Hole& operator=(const Hole&) = delete;
  ~Hole() { *_At = _Held; }

  IUnknown** At() const { return _At; }
  IUnknown** Held() { return &_Held; }
  // Fills the hole from cell `iFrom`, which becomes the hole.
  void TakeFrom(IUnknown** iFrom) {
    *_At = *iFrom;
    _At = iFrom;
  }

private:
  IUnknown** _At;  // the hole
  IUnknown* _Held; // the element that belongs in the hole
};

void MoveMedianToFirst(IUnknown** ioResult, IUnknown** iA, IUnknown** iB, IUnknown** iC,
                       SortOrder iLess) {
  IUnknown** median;
  if (iLess(iA, iB))
    median = iLess(iB, iC) ? iB : (iLess(iA, iC) ? iC : iA);
  else
    median = iLess(iA, iC) ? iA : (iLess(iB, iC) ? iC : iB);
  std::swap(*ioResult, *median);
}

// Partitions [iFirst, iLast) around the median of three, which stays at iFirst; answers the
// cut, inside (iFirst, iLast). The scans stop at elements a consistent order always finds
// before the bounds; the bounds only hold other comparisons in.
IUnknown** Partition(IUnknown** iFirst, IUnknown** iLast, SortOrder iLess) {
  MoveMedianToFirst(iFirst, iFirst + 1, iFirst + (iLast - iFirst) / 2, iLast - 1, iLess);
  IUnknown** pivot = iFirst;
  IUnknown** leftmost = iFirst;
  IUnknown** rightmost = iLast - 1;
  IUnknown** left = iFirst + 1;
  IUnknown** right = iLast;
  const bool ahead = iLast - iFirst >= kPrefetchFrom;
  while (true) {
    while (iLess(left, pivot) && left < rightmost) {
      ++left;
      if (ahead && rightmost - left > kWalkLookAhead)
        PrefetchObject(left[kWalkLookAhead]);
    }
    --right;
    while (iLess(pivot, right) && right > leftmost) {
      --right;
      if (ahead && right - leftmost > kWalkLookAhead)
        PrefetchObject(right[-kWalkLookAhead]);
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
inline void LinearInsert(IUnknown** iAt, IUnknown** iFloor, SortOrder iLess) {
  IUnknown** lowest = iAt - iFloor > kInsertionRun ? iAt - kInsertionRun : iFloor;
  Hole hole(iAt, *iAt);
  for (IUnknown** next = iAt - 1; next >= lowest && iLess(hole.Held(), next); --next)
    hole.TakeFrom(next);
}

void InsertionSort(IUnknown** iFirst, IUnknown** iLast, SortOrder iLess) {
  for (IUnknown** i = iFirst + 1; i < iLast; ++i) {
    if (iLess(i, iFirst)) {
      IUnknown* smallest = *i;
      std::move_backward(iFirst, i, i + 1);
      *iFirst = smallest;
    } else {
      LinearInsert(i, iFirst, iLess);
    }
  }
}

// Sifts the hole down through the heap of `iLength` cells at `ioHeap`, then its element back
// up; every index stays below `iLength`.
void AdjustHeap(IUnknown** ioHeap, std::ptrdiff_t iLength, Hole& ioHole, SortOrder iLess) {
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
void PopHeap(IUnknown** ioHeap, std::ptrdiff_t iLength, IUnknown** iResult, SortOrder iLess) {
  Hole hole(ioHeap, *iResult);
  *iResult = *ioHeap;
  AdjustHeap(ioHeap, iLength, hole, iLess);
}

void HeapSort(IUnknown** ioCells, std::ptrdiff_t iLength, SortOrder iLess) {
  for (std::ptrdiff_t parent = (iLength - 2) / 2; parent >= 0; --parent) {
    Hole hole(ioCells + parent, ioCells[parent]);
    AdjustHeap(ioCells, iLength, hole, iLess);
  }
  for (std::ptrdiff_t last = iLength - 1; last > 0; --last)
    PopHeap(ioCells, last, ioCells + last, iLess);
}

void IntrosortLoop(IUnknown** iFirst, IUnknown** iLast, int iDepthLimit, SortOrder iLess) {
  while (iLast - iFirst > kInsertionRun) {
    if (iDepthLimit == 0) {
      HeapSort(iFirst, iLast - iFirst, iLess);
      return;
    }
    --iDepthLimit;
    IUnknown** cut = Partition(iFirst, iLast, iLess);
    IntrosortLoop(cut, iLast, iDepthLimit, iLess);
    iLast = cut;
  }
}

// Sorts `iCount` cells; on a throwing comparison the exception passes with the cells a
// permutation of what they held.
void GenericSort(IUnknown** ioCells, int iCount, List::CompareFunction iCompare) {
  if (iCount < 2)
    return;
  SortOrder less(iCompare);
  IUnknown** end = ioCells + iCount;
  IntrosortLoop(ioCells, end, 2 * FloorLog2(iCount), less);
  if (iCount > kInsertionRun) {
    InsertionSort(ioCells, ioCells + kInsertionRun, less);
    for (IUnknown** i = ioCells + kInsertionRun; i < end; ++i) {
      PrefetchAhead(ioCells, int(i - ioCells), iCount);
      LinearInsert(i, ioCells, less);
    }
  } else {
    InsertionSort(ioCells, end, less);
  }
}

// The sort of verification mode: a stable merge sort. For a strict weak ordering a stable
// order is unique, so it needs no particular algorithm behind the C library's qsort to mean
// something when set against the generic sort. Every loop advances by one cell per
// comparison whatever the answer, so any comparison stays inside the cells and the buffer and
// makes O(n log n) calls.

// Runs of at most this many cells are sorted by insertion before the merges.
constexpr std::ptrdiff_t kMergeRun = 12;

// Stable insertion: an element passes only those that come strictly after it.
void StableInsertionSort(IUnknown** iFirst, IUnknown** iLast, SortOrder iLess) {
  for (IUnknown** i = iFirst + 1; i < iLast; ++i) {
    Hole hole(i, *i);
    for (IUnknown** next = i - 1; next >= iFirst && iLess(hole.Held(), next); --next)
      hole.TakeFrom(next);
  }
}

// Sorts the `iCount` cells at `ioCells` through `ioBuffer`, room for iCount / 2 cells. The
// lower run waits in the buffer while the merge fills the cells from the front: the cells it
// writes are always those the two runs have given up, so a comparison that reads the list may
// meet an element of the lower run both in the buffer and in a cell it had left.
void MergeSort(IUnknown** ioCells, std::ptrdiff_t iCount, IUnknown** ioBuffer, SortOrder iLess) {
  if (iCount <= kMergeRun) {
    StableInsertionSort(ioCells, ioCells + iCount, iLess);
    return;
  }
  const std::ptrdiff_t half = iCount / 2;
  MergeSort(ioCells, half, ioBuffer, iLess);
  MergeSort(ioCells + half, iCount - half, ioBuffer, iLess);
  std::memcpy(ioBuffer, ioCells, static_cast<std::size_t>(half) * sizeof(IUnknown*));
  IUnknown** lower = ioBuffer;
  IUnknown** const lowerEnd = ioBuffer + half;
  IUnknown** upper = ioCells + half;
  IUnknown** const upperEnd = ioCells + iCount;
  IUnknown** out = ioCells;
  while (lower < lowerEnd && upper < upperEnd) // an upper element goes first only if strictly
    *out++ = iLess(upper, lower) ? *upper++ : *lower++; // before: equivalent ones keep order
  std::memcpy(out, lower, static_cast<std::size_t>(lowerEnd - lower) * sizeof(IUnknown*));
}

struct FreeBlock {
  void operator()(void* iBlock) const { std::free(iBlock); }
};

// The working memory of verification mode: the copy, `iCount` cells, then the merge buffer,
// iCount / 2 cells, in one block; null when it cannot be had.
IUnknown** AllocateWorkingMemory(int iCount) {
  const std::size_t cells = static_cast<std::size_t>(iCount) + static_cast<std::size_t>(iCount) / 2;
  if (cells > SIZE_MAX / sizeof(IUnknown*))
    return nullptr;
  return static_cast<IUnknown**>(std::malloc(cells * sizeof(IUnknown*)));
}

// Verification mode for two or more slots: the merge sort on the slots, the generic sort on a
// working copy, and the verdict. Kept apart so that the common call keeps a small frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void VerifiedSort(Element* ioSlots, int iCount, List::CompareFunction iCompare) {
  IUnknown** cells = &Cell(ioSlots[0]);
  bool verdict = false;
  // The working copy owns no reference: raw pointer bits, sorted as such, freed unreleased.
  std::unique_ptr<IUnknown*, FreeBlock> working(AllocateWorkingMemory(iCount));
  if (working) {
    IUnknown** copy = working.get();
    const std::size_t bytes = static_cast<std::size_t>(iCount) * sizeof(IUnknown*);
    std::memcpy(copy, cells, bytes);
    try {
      MergeSort(cells, iCount, copy + iCount, SortOrder(iCompare));
    } catch (...) {
      // Until the check sort starts, the copy is the list's order before the call.
      std::memcpy(cells, copy, bytes);
      throw;
    }
    GenericSort(copy, iCount, iCompare);
    verdict = std::memcmp(cells, copy, bytes) == 0;
  }
  plx::internal::ZYMCollecSortCheck(&verdict);
}

// --- Edits from inside a sort ------------------------------------------------------------

// While QuickSort runs, the list's _Capacity holds its bitwise complement, which is below 1:
// the sort reads only _Size and _Storage, and so do the members that merely read a list. The
// members that compare the capacity on their way to a change (both Append, InsertAt, Max)
// then take their growth path, where they look at the mark at no cost to their common path;
// every other editing member tests it on entry, in the list's own cache line.
class SortingMark {
public:
  explicit SortingMark(int& ioCapacity) : _Capacity(ioCapacity) { _Capacity = ~_Capacity; }
  SortingMark(const SortingMark&) = delete;
  SortingMark& operator=(const SortingMark&) = delete;
  ~SortingMark() { _Capacity = ~_Capacity; }

private:
  int& _Capacity; // the sorted list's, complemented for the mark's lifetime
};

[[noreturn]] void SortEdited() {
  CheckFailed("list edited by a comparison of its own QuickSort");
}

// Ends in the fatal error when the list whose capacity field is `iCapacity` is being sorted:
// the sort holds elements aside, and reads its slots again after the comparison returns.
inline void CheckNotSorted(int iCapacity) {
  if (iCapacity < 1)
    SortEdited();
}

// --- Address-sanitizer annotations --------------------------------------------------------

// In address-sanitizer builds the spare slots of a block, and the small buffer while a block is
// in use, are poisoned between operations, so that a stale read through a slot that only looks
// valid is reported. Every member that touches the storage opens an `Unpoisoned` scope.
#if defined(ZYM_LIST_POISONING)
class Unpoisoned {
public:
  Unpoisoned(const int& iSize, const int& iCapacity, const Element* iSB, Element* const& iStorage)
      : _Size(iSize), _Capacity(iCapacity), _SB(iSB), _Storage(iStorage) {
    Unpoison(iSB, 1);
    if (iCapacity > 1)
      Unpoison(iStorage, iCapacity);
  }
  ~Unpoisoned() {
    if (_Capacity > 1) {
      Poison(_Storage + _Size, _Capacity - _Size);
      Poison(_SB, 1);
    }
  }
  Unpoisoned(const Unpoisoned&) = delete;
  Unpoisoned& operator=(const Unpoisoned&) = delete;

  // Before the destructor frees and clears what it holds.
  static void Unpoison(const Element* iSlots, int iCount) {
    ASAN_UNPOISON_MEMORY_REGION(iSlots, static_cast<std::size_t>(iCount) * sizeof(Element));
  }

private:
  static void Poison(const Element* iSlots, int iCount) {
    if (iCount > 0)
      ASAN_POISON_MEMORY_REGION(iSlots, static_cast<std::size_t>(iCount) * sizeof(Element));
  }

  const int& _Size;
  const int& _Capacity;
  const Element* _SB;
  Element* const& _Storage;
};
// Opens the scope for this list, in a member function that touches spare slots or _SB.
#define ZYM_LIST_UNPOISONED_OF(name, list)                                                         \
  Unpoisoned name((list)._Size, (list)._Capacity, (list)._SB, (list)._Storage)
#else
#define ZYM_LIST_UNPOISONED_OF(name, list) static_cast<void>(0)
#endif
#define ZYM_LIST_UNPOISONED() ZYM_LIST_UNPOISONED_OF(zym_unpoisoned, *this)

} // namespace

// --- Storage helpers shared by the members -------------------------------------------------

// These live as members' bodies rather than members, so that the exported class keeps exactly
// its published members; they are reached through the macros below with the list's fields.

namespace {

// Grows the storage of a list to exactly `iCapacity` slots (more than it has): the elements keep
// their bits, the new slots are null. A block grows in place when the allocator can; the small
// buffer is never freed. On failure nothing has changed.
// Slots from `iNullFrom` (at least iSize) on are made null; the caller stores into each fresh
// slot below it at once.
void GrowTo(int& ioCapacity, int iSize, Element* iSB, Element*& ioStorage, int iCapacity,
            int iNullFrom) {
  Element* block;
  int nullFrom = iNullFrom;
  if (ioCapacity > 1) {
    block = static_cast<Element*>(std::realloc(static_cast<void*>(ioStorage), BytesFor(iCapacity)));
    if (!block)
      throw std::bad_alloc();
    nullFrom = std::max(nullFrom, ioCapacity); // the old block's spare slots are null already
  } else {
    block = AllocateBlock(iCapacity);
    MoveSlots(block, iSB, iSize);
  }
  ZeroSlots(block + nullFrom, iCapacity - nullFrom);
  ioStorage = block;
  ioCapacity = iCapacity;
}

} // namespace

#define ZYM_GROW_TO(capacity) GrowTo(_Capacity, _Size, _SB, _Storage, (capacity), _Size)

namespace {

// Grows a list's storage at once to the capacity that `iCount` appends one at a time would
// reach, so that the appends that follow cannot fail: an operation that appends several
// elements then fails, if it must, before it has changed anything.
void ReserveForAppends(int& ioCapacity, int iSize, Element* iSB, Element*& ioStorage, int iCount) {
  if (iSize > INT_MAX - iCount)
    throw std::length_error("list size past the signed 32-bit range");
  int capacity = ioCapacity;
  while (capacity < iSize + iCount)
    capacity = GrownFor(capacity);
  if (capacity > ioCapacity)
    GrowTo(ioCapacity, iSize, iSB, ioStorage, capacity, iSize);
}

} // namespace

#define ZYM_RESERVE_FOR_APPENDS(list, count)                                                       \
  do {                                                                                             \
    ZYM_LIST_UNPOISONED_OF(zym_reserving, list);                                                   \
    ReserveForAppends((list)._Capacity, (list)._Size, (list)._SB, (list)._Storage, (count));       \
  } while (false)

// --- Construction, copy, assignment, destruction -------------------------------------------

List::ZYMListValZYMIMmiMechanicalFeature_var() : _Size(0), _Capacity(1), _SB(), _Storage(_SB) {}

List::ZYMListValZYMIMmiMechanicalFeature_var(int iInitialCapacity)
    : _Size(0), _Capacity(1), _SB(), _Storage(_SB) {
  if (iInitialCapacity > 1) {
    _Storage = AllocateBlock(iInitialCapacity);
    ZeroSlots(_Storage, iInitialCapacity);
    _Capacity = iInitialCapacity;
  }
  ZYM_LIST_UNPOISONED();
}

List::ZYMListValZYMIMmiMechanicalFeature_var(int iInitialCapacity, int)
    : ZYMListValZYMIMmiMechanicalFeature_var(iInitialCapacity) {}

List::ZYMListValZYMIMmiMechanicalFeature_var(const List& iCopy)
    : _Size(0), _Capacity(1), _SB(), _Storage(_SB) {
  int size = iCopy._Size;
  if (size > 1) {
    _Storage = AllocateBlock(size);
    _Capacity = size;
  }
  ZYM_LIST_UNPOISONED();
  _Size = size;
  // Locals, so that the stores' opaque calls do not force a reload of either storage pointer;
  // each slot is cleared just before its store: one pass over the block.
  Element* slots = _Storage;
  const Element* source = iCopy._Storage;
  int stored = 0;
  try {
    for (; stored < size; ++stored) {
      PrefetchAhead(source, stored, size);
      ClearAndStore(slots[stored], source[stored]);
    }
  } catch (...) { // a store failed: nothing is built, and the references taken go back
    while (stored > 0)
      ReleaseSlot(slots[--stored]);
    if (_Capacity > 1)
      std::free(static_cast<void*>(slots));
    _Size = 0;
    _Capacity = 1;
    _Storage = _SB;
    throw;
  }
}

List::~ZYMListValZYMIMmiMechanicalFeature_var() {
#if defined(ZYM_LIST_POISONING)
  Unpoisoned::Unpoison(_SB, 1);
  if (_Capacity > 1)
    Unpoisoned::Unpoison(_Storage, _Capacity);
#endif
  Element* slots = _Storage;
  for (int i = _Size - 1; i >= 0; --i) {
    PrefetchBehind(slots, i, _Size);
    ReleaseSlot(slots[i]);
  }
  if (_Capacity > 1)
    std::free(static_cast<void*>(slots));
  ZeroSlots(_SB, _SBSize);
}

namespace {

// Old elements that an assignment within the capacity overwrites are kept here until every
// store is done; past this many, in a block from the process-wide cache below or from malloc.
constexpr int kKeptOnStack = 256;

// One block for kept-aside old elements, reused from one large assignment to the next, so that
// repeated assignments do not map and fault in fresh pages at each call. A block starts with
// its cell count; the cells follow. Taken and given back with an atomic exchange: an assignment
// that finds the cache empty (another thread holds the block) uses a block of its own. A block
// of more than kCachedBytes of cells is never retained, so a one-off huge assignment pins no
// memory. The block left at unload is freed by the destructor of `gKeptBlockRelease`; from
// then on nothing is retained.
constexpr std::size_t kCachedBytes = std::size_t(8) << 20;
static_assert(sizeof(std::size_t) % alignof(IUnknown*) == 0, "cells follow the count aligned");

std::atomic<std::size_t*> gKeptBlock{nullptr}; // the cached block, or null
std::atomic<bool> gKeptBlockClosed{false};     // set at unload: blocks are freed, not cached

struct KeptBlockRelease {
  ~KeptBlockRelease() {
    gKeptBlockClosed.store(true);
    std::free(gKeptBlock.exchange(nullptr));
  }
} gKeptBlockRelease;

// Room for the kept-aside cells of one assignment, given back when it goes.
class KeptAside {
public:
  KeptAside() = default;
  KeptAside(const KeptAside&) = delete;
  KeptAside& operator=(const KeptAside&) = delete;
  ~KeptAside() {
    if (!_Block)
      return;
    if (_Block[0] * sizeof(IUnknown*) > kCachedBytes || gKeptBlockClosed.load()) {
      std::free(_Block);
      return;
    }
    std::free(gKeptBlock.exchange(_Block)); // a block another thread gave back meanwhile goes
  }

  // `iCount` cells, from the cached block when it is large enough; throws std::bad_alloc
  // before anything else has changed, the cached block kept.
  IUnknown** Obtain(int iCount) {
    const std::size_t count = static_cast<std::size_t>(iCount);
    const std::size_t bytes = BytesFor(iCount);
    if (bytes > SIZE_MAX - sizeof(std::size_t))
      throw std::bad_alloc();
    std::size_t* cached = gKeptBlock.exchange(nullptr);
    if (cached && cached[0] >= count) {
      _Block = cached;
    } else {
      _Block = static_cast<std::size_t*>(std::malloc(sizeof(std::size_t) + bytes));
      // A cached block too small for this one stays for the next, unless this one replaces it.
      if (cached && (!_Block || bytes > kCachedBytes))
        GiveBack(cached);
      else
        std::free(cached);
      if (!_Block)
        throw std::bad_alloc();
      _Block[0] = count;
    }
    return reinterpret_cast<IUnknown**>(_Block + 1);
  }

private:
  static void GiveBack(std::size_t* iBlock) {
    std::size_t* expected = nullptr;
    if (!gKeptBlock.compare_exchange_strong(expected, iBlock))
      std::free(iBlock);
  }

  std::size_t* _Block = nullptr; // the cell count, then the cells; null while unused
};

// The two paths of operator= past one element, out of line so that the one-element path
// keeps a small frame. Every element of the source is stored before any old element is
// released: a release may destroy the object that owns the source, or run a destructor that
// edits it. The old elements are then released strictly from the last to the first, those
// whose slot received the same pointer included, with the list already in its new state.
// Until then nothing is given up, so a store that throws is undone in full.

// Into a new block of exactly `iCount` slots; a failure to obtain it changes nothing.
__attribute__((noinline)) void AssignGrowing(int& ioSize, int& ioCapacity, Element* iSB,
                                             Element*& ioStorage, const Element* iSource,
                                             int iCount) {
  const int previousSize = ioSize;
  Element* slots = ioStorage;
  Element* block = AllocateBlock(iCount);
  int stored = 0;
  try {
    for (; stored < iCount; ++stored) {
      PrefetchAhead(iSource, stored, iCount);
      ClearAndStore(block[stored], iSource[stored]);
    }
  } catch (...) { // a store failed: the new block goes with its references, the list stays
    while (stored > 0)
      ReleaseSlot(block[--stored]);
    std::free(static_cast<void*>(block));
    throw;
  }
  bool small = ioCapacity == 1;
  IUnknown* smallElement = Cell(iSB[0]); // the one element while the small buffer was in use
  ZeroSlots(iSB, LayoutProbe::SmallBufferSlots());
  ioStorage = block;
  ioCapacity = iCount;
  ioSize = iCount;
  if (small) {
    if (previousSize > 0 && smallElement)
      smallElement->Release();
    return;
  }
  for (int i = previousSize - 1; i >= 0; --i) {
    PrefetchBehind(slots, i, previousSize);
    ReleaseSlot(slots[i]);
  }
  std::free(static_cast<void*>(slots));
}

// Into the slots in use: the overwritten old elements are kept aside, in the same pass as the
// stores. Obtaining room for them comes first.
__attribute__((noinline)) void AssignWithin(int& ioSize, Element* ioSlots, const Element* iSource,
                                            int iCount) {
  const int previousSize = ioSize;
  const int overwritten = std::min(iCount, previousSize);
  IUnknown* onStack[kKeptOnStack];
  KeptAside onHeap;
  IUnknown** kept = onStack;
  if (overwritten > kKeptOnStack)
    kept = onHeap.Obtain(overwritten);
  int stored = 0; // slots that hold their new element
  try {
    for (; stored < overwritten; ++stored) {
      PrefetchAhead(iSource, stored, overwritten);
      kept[stored] = Cell(ioSlots[stored]);
      ClearAndStore(ioSlots[stored], iSource[stored]);
    }
    for (; stored < iCount; ++stored) { // spare slots, null already
      PrefetchAhead(iSource, stored, iCount);
      StoreIntoNull(ioSlots[stored], iSource[stored]);
    }
  } catch (...) { // a store failed: every slot gets its old element back
    for (int i = 0; i < stored; ++i) {
      IUnknown* added = Cell(ioSlots[i]);
      Cell(ioSlots[i]) = i < overwritten ? kept[i] : nullptr;
      if (added)
        added->Release(); // the source holds it too: never the last reference
    }
    if (stored < overwritten)
      Cell(ioSlots[stored]) = kept[stored];
    throw;
  }
  ioSize = iCount;
  // Old elements past the new size stay in their slots until released, then one fill clears
  // them; the overwritten ones follow, still from the last to the first.
  for (int i = previousSize - 1; i >= iCount; --i) {
    PrefetchBehind(ioSlots, i, previousSize);
    ReleaseSlot(ioSlots[i]);
  }
  if (previousSize > iCount)
    ZeroSlots(&ioSlots[iCount], previousSize - iCount);
  for (int i = overwritten - 1; i >= 0; --i) {
    PrefetchBehind(kept, i, overwritten);
    if (kept[i])
      kept[i]->Release();
  }
}

} // namespace

List& List::operator=(const List& iCopy) {
  CheckNotSorted(_Capacity);
  if (&iCopy == this)
    return *this;
  ZYM_LIST_UNPOISONED();
  const int size = iCopy._Size;
  const Element* source = iCopy._Storage;
  if (size > _Capacity) {
    AssignGrowing(_Size, _Capacity, _SB, _Storage, source, size);
  } else if (size > 1 || _Size > 1) {
    AssignWithin(_Size, _Storage, source, size);
  } else {
    // At most one element on each side: the old one, if any, released after the store.
    Element& slot = _Storage[0];
    IUnknown* previous = _Size ? Cell(slot) : nullptr;
    Cell(slot) = nullptr;
    if (size) {
      try {
        StoreIntoNull(slot, source[0]);
      } catch (...) { // a failed store changed nothing
        Cell(slot) = previous;
        throw;
      }
    }
    _Size = size;
    if (previous)
      previous->Release();
  }
  return *this;
}

// --- Positional access and editing ---------------------------------------------------------

Element& List::operator[](int iPos) {
  if (!(iPos > 0 && iPos <= _Size))
    CheckFailed("iPos > 0 && iPos <= _Size");
  return _Storage[iPos - 1];
}

const Element& List::operator[](int iPos) const {
  if (!(iPos > 0 && iPos <= _Size))
    CheckFailed("iPos > 0 && iPos <= _Size");
  return _Storage[iPos - 1];
}

namespace {

// The append to a full list (or to one being sorted), out of line so that the common append
// keeps a small frame. The value is found again in the grown storage when it refers into it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void AppendGrowing(int& ioSize, int& ioCapacity, Element* iSB, Element*& ioStorage,
                   const Element& iAdd) {
  CheckNotSorted(ioCapacity);
  std::ptrdiff_t index = IndexIn(ioStorage, ioCapacity, iAdd);
  GrowTo(ioCapacity, ioSize, iSB, ioStorage, GrownFor(ioCapacity), ioSize);
  const Element& value = index >= 0 ? ioStorage[index] : iAdd;
  StoreIntoNull(ioStorage[ioSize], value); // counted once it holds the value
  ++ioSize;
}

} // namespace

void List::Append(const Element& iAdd) {
  ZYM_LIST_UNPOISONED();
  if (_Size >= _Capacity) { // full, or being sorted
    AppendGrowing(_Size, _Capacity, _SB, _Storage, iAdd);
    return;
  }
  StoreIntoNull(_Storage[_Size], iAdd); // counted once it holds the value
  ++_Size;
}

void List::Append(const List& iConcat) {
  int count = iConcat._Size;
  if (count == 0) {
    CheckNotSorted(_Capacity);
    return;
  }
  if (_Size > INT_MAX - count)
    throw std::length_error("list size past the signed 32-bit range");
  ZYM_LIST_UNPOISONED();
  bool grown = _Size + count > _Capacity; // also while being sorted
  if (grown) {
    CheckNotSorted(_Capacity);
    GrowTo(_Capacity, _Size, _SB, _Storage, _Size + count, _Size + count);
  }
  // Read from the storage that iConcat holds now: when it is this list, it just moved.
  const Element* source = &iConcat == this ? _Storage : iConcat._Storage;
  const int end = _Size + count;
  try {
    for (int i = 0; i < count; ++i) {
      PrefetchAhead(source, i, count);
      if (grown) // a fresh slot, not yet cleared
        ClearAndStore(_Storage[_Size], source[i]);
      else
        StoreIntoNull(_Storage[_Size], source[i]);
      ++_Size;
    }
  } catch (...) { // a store failed: what was appended stays; the fresh slots after it are null
    if (grown)
      ZeroSlots(&_Storage[_Size], end - _Size);
    throw;
  }
}

void List::InsertAt(int iPos, const Element& iAdd) {
  // iPos - 1 cannot overflow once iPos >= 1, where _Size + 1 would at INT_MAX.
  if (!(iPos >= 1 && iPos - 1 <= _Size))
    CheckFailed("iPos >= 1 && iPos <= _Size+1");
  // A full list at the top of the range fails here, before any slot is touched; so does a
  // list being sorted.
  int grown = 0;
  if (_Size >= _Capacity) {
    CheckNotSorted(_Capacity);
    grown = GrownFor(_Capacity);
  }
  ZYM_LIST_UNPOISONED();
  // The value is the element it refers to at the call, wherever the slots then move.
  std::ptrdiff_t index = IndexIn(_Storage, _Capacity, iAdd);
  if (grown)
    ZYM_GROW_TO(grown);
  Element* slot = &_Storage[iPos - 1];
  MoveSlots(slot + 1, slot, _Size - (iPos - 1));
  ZeroSlots(slot, 1);
  try {
    if (index < 0)
      StoreIntoNull(*slot, iAdd);
    else if (index < _Size) // a spare slot is null: nothing to store
      StoreIntoNull(*slot, _Storage[index >= iPos - 1 ? index + 1 : index]);
  } catch (...) { // a store failed: the elements move back
    MoveSlots(slot, slot + 1, _Size - (iPos - 1));
    ZeroSlots(&_Storage[_Size], 1);
    throw;
  }
  ++_Size;
}

void List::InsertAfter(int iPos, const Element& iAdd) {
  // The increment wraps like signed 32-bit arithmetic, so INT_MAX fails InsertAt's check.
  InsertAt(static_cast<int>(static_cast<unsigned int>(iPos) + 1u), iAdd);
}

void List::Replace(int iPos, const Element& iAdd) {
  CheckNotSorted(_Capacity);
  if (!(iPos > 0 && iPos <= _Size))
    CheckFailed("iPos > 0 && iPos <= _Size");
  ZYM_LIST_UNPOISONED();
  Element& slot = _Storage[iPos - 1];
  // The new reference is taken before the old one is given up: `iAdd` may be this very slot,
  // or be owned by the element it replaces.
  alignas(Element) unsigned char fresh[sizeof(Element)];
  Element& added = *reinterpret_cast<Element*>(fresh);
  ClearAndStore(added, iAdd);
  IUnknown* previous = Cell(slot);
  Cell(slot) = Cell(added);
  if (previous)
    previous->Release();
}

namespace {

// Removes the element at 0-based `iIndex` of `iSize` slots and answers it, its reference
// still to give up: the slots after it move down and the vacated last slot becomes null.
// Out of line, so that removing the last element keeps a small frame.
__attribute__((noinline)) IUnknown* TakeOut(int& ioSize, Element* ioSlots, int iIndex) {
  int size = ioSize - 1;
  IUnknown* removed = Cell(ioSlots[iIndex]);
  MoveSlots(&ioSlots[iIndex], &ioSlots[iIndex + 1], size - iIndex);
  Cell(ioSlots[size]) = nullptr;
  ioSize = size;
  return removed;
}

} // namespace

void List::RemovePosition(int iPos) {
  CheckNotSorted(_Capacity);
  if (!(iPos > 0 && iPos <= _Size))
    CheckFailed("iPos > 0 && iPos <= _Size");
  ZYM_LIST_UNPOISONED();
  // The list is whole again before the release, which may run any destructor.
  IUnknown* removed;
  if (iPos == _Size) { // nothing to move
    removed = Cell(_Storage[iPos - 1]);
    Cell(_Storage[iPos - 1]) = nullptr;
    _Size = iPos - 1;
  } else {
    removed = TakeOut(_Size, _Storage, iPos - 1);
  }
  if (removed)
    removed->Release();
}

void List::RemoveAll(ZYMCollec::MemoryHandling iMH) {
  CheckNotSorted(_Capacity);
  ZYM_LIST_UNPOISONED();
  for (int i = 0; i < _Size; ++i) {
    PrefetchAhead(_Storage, i, _Size);
    ReleaseSlot(_Storage[i]);
  }
  if (iMH == ZYMCollec::ReleaseAllocation) {
    if (_Capacity > 1) {
      std::free(static_cast<void*>(_Storage));
      _Capacity = 1;
      _Storage = _SB;
    }
    ZeroSlots(_SB, _SBSize);
  } else {
    ZeroSlots(_Storage, _Size);
  }
  _Size = 0;
}

void List::Swap(int iPos1, int iPos2) {
  CheckNotSorted(_Capacity);
  if (!(iPos1 > 0 && iPos1 <= _Size && iPos2 > 0 && iPos2 <= _Size))
    CheckFailed("iPos1 > 0 && iPos1 <= _Size && iPos2 > 0 && iPos2 <= _Size");
  if (iPos1 == iPos2)
    return;
  std::swap(Cell(_Storage[iPos1 - 1]), Cell(_Storage[iPos2 - 1]));
}

void List::Max(int iMax) {
  if (iMax > _Capacity) { // also while being sorted
    CheckNotSorted(_Capacity);
    ZYM_LIST_UNPOISONED();
    ZYM_GROW_TO(iMax);
  }
}

void List::Size(int iSize, const Element* iFiller) {
  CheckNotSorted(_Capacity);
  if (!(iSize >= 0))
    CheckFailed("iSize >= 0");
  if (iSize == _Size)
    return;
  ZYM_LIST_UNPOISONED();
  if (iSize < _Size) {
    for (int i = iSize; i < _Size; ++i) {
      PrefetchAhead(_Storage, i, _Size);
      ReleaseSlot(_Storage[i]);
    }
    ZeroSlots(&_Storage[iSize], _Size - iSize);
    _Size = iSize;
    return;
  }
  if (iSize > _Capacity) {
    std::ptrdiff_t index = iFiller ? IndexIn(_Storage, _Capacity, *iFiller) : -1;
    ZYM_GROW_TO(iSize);
    if (index >= 0)
      iFiller = &_Storage[index];
  }
  if (iFiller) // each copy counts once stored, so a failed store keeps the ones before it
    for (; _Size < iSize; ++_Size)
      StoreIntoNull(_Storage[_Size], *iFiller);
  _Size = iSize;
}

int List::Size() const {
  return _Size;
}

Element* List::Storage() const {
  return _Storage;
}

void List::GetStorage(int iCount, Element*& oStorage) {
  if (!(iCount >= 0))
    CheckFailed("iCount >= 0");
  oStorage = static_cast<Element*>(std::malloc(BytesFor(iCount)));
}

void List::FreeStorage(Element*& ioStorage) {
  if (ioStorage) {
    std::free(static_cast<void*>(ioStorage));
    ioStorage = nullptr;
  }
}

// --- Identity search and set operations ----------------------------------------------------

int List::operator==(const List& iList) const {
  return (*this != iList) ? 0 : 1;
}

int List::operator!=(const List& iList) const {
  if (&iList == this)
    return 0;
  if (_Size != iList._Size)
    return 1;
  for (int i = 0; i < _Size; ++i)
    if (!ZYMBaseUnknown_var::equal_to(_Storage[i].GetIUnknown(), iList._Storage[i].GetIUnknown()))
      return 1;
  return 0;
}

int List::Locate(const Element& iLocate, int iFrom) const {
  if (iFrom < 1)
    iFrom = 1;
  if (iFrom > _Size)
    return kNotFound;
  IUnknown* identity = IdentityOf(iLocate);
  for (int pos = iFrom; pos <= _Size; ++pos) {
    PrefetchAhead(_Storage, pos - 1, _Size);
    if (IdentityOf(_Storage[pos - 1]) == identity)
      return pos;
  }
  return kNotFound;
}

int List::NbOccur(const Element& iTest) {
  IUnknown* identity = IdentityOf(iTest);
  int count = 0;
  for (int i = 0; i < _Size; ++i) {
    PrefetchAhead(_Storage, i, _Size);
    if (IdentityOf(_Storage[i]) == identity)
      ++count;
  }
  return count;
}

int List::RemoveValue(const Element& iRemove) {
  CheckNotSorted(_Capacity);
  int pos = Locate(iRemove, 1);
  if (pos != kNotFound)
    RemovePosition(pos);
  return pos;
}

int List::Remove(const List& iSubstract) {
  CheckNotSorted(_Capacity);
  if (&iSubstract == this) {
    int size = _Size;
    RemoveAll(ZYMCollec::ReleaseAllocation);
    return size;
  }
  // A release may destroy the object that owns iSubstract, or edit it: the removed elements
  // wait in the slots that their removal frees at the end, and are released, in the order of
  // their removal, once iSubstract is read no more.
  ZYM_LIST_UNPOISONED();
  const int end = _Size;
  auto releaseRemoved = [this, end] {
    Element* slots = _Storage;
    for (int i = end - 1; i >= _Size; --i) {
      PrefetchBehind(slots, i, end);
      IUnknown* removed = Cell(slots[i]);
      Cell(slots[i]) = nullptr;
      if (removed)
        removed->Release();
    }
  };
  try {
    for (int i = 0; i < iSubstract._Size; ++i) {
      PrefetchAhead(iSubstract._Storage, i, iSubstract._Size);
      int pos = Locate(iSubstract._Storage[i], 1);
      if (pos == kNotFound)
        continue;
      IUnknown* removed = TakeOut(_Size, _Storage, pos - 1);
      Cell(_Storage[_Size]) = removed; // waits past the end until iSubstract is read no more
    }
  } catch (...) { // an identity query threw: what was removed stays removed
    releaseRemoved();
    throw;
  }
  int removed = end - _Size;
  releaseRemoved();
  return removed;
}

int List::RemoveNulls() {
  CheckNotSorted(_Capacity);
  Element nullValue(static_cast<IUnknown*>(nullptr));
  int removed = 0;
  for (int pos = Locate(nullValue, 1); pos != kNotFound; pos = Locate(nullValue, pos)) {
    RemovePosition(pos);
    ++removed;
  }
  return removed;
}

namespace {

// One pass over a list's elements that hands every element `iIsRepeated` calls repeated to
// `iDrop` and compacts the others in place, in their order. Should either callback throw, the
// pass still closes the gap, so the list stays whole.
template <class IsRepeated, class Drop>
int RemoveRepeated(int& ioSize, Element* ioSlots, IsRepeated iIsRepeated, Drop iDrop) {
  int size = ioSize;
  int removed = 0;
  int next = 0;
  auto close = [&] {
    if (removed == 0)
      return;
    MoveSlots(ioSlots + next - removed, ioSlots + next, size - next);
    ioSize = size - removed;
    ZeroSlots(ioSlots + ioSize, removed);
  };
  try {
    for (; next < size; ++next) {
      PrefetchAhead(ioSlots, next, size);
      if (iIsRepeated(next, ioSlots[next])) {
        iDrop(ioSlots[next]);
        ++removed;
      } else if (removed != 0) {
        Cell(ioSlots[next - removed]) = Cell(ioSlots[next]);
      }
    }
  } catch (...) {
    close();
    throw;
  }
  close();
  return removed;
}

// Answers, element after element, whether its identity (not null) was seen before.
class RepeatFinder {
public:
  explicit RepeatFinder(int iSize) : _Seen(&HashIdentity, &CompareIdentity, iSize) {}
  bool operator()(int, const Element& iElement) {
    IUnknown* identity = IdentityOf(iElement);
    return identity && _Seen.Insert(identity) == 0;
  }

private:
  ZYMHashTable _Seen;
};

} // namespace

int List::RemoveDuplicates() {
  CheckNotSorted(_Capacity);
  if (_Size < 2)
    return 0;
  ZYM_LIST_UNPOISONED();
  RepeatFinder repeated(_Size);
  return RemoveRepeated(_Size, _Storage, std::ref(repeated),
                        [](Element& ioRepeated) { ReleaseSlot(ioRepeated); });
}

void List::RemoveDuplicates(List& ioExtract) {
  CheckNotSorted(_Capacity);
  CheckNotSorted(ioExtract._Capacity);
  if (_Size < 2)
    return;
  ZYM_LIST_UNPOISONED();
  if (&ioExtract != this) {
    // The repeated positions are found first, so that ioExtract grows once, before anything
    // changes: a failure leaves both lists as they were.
    int size = _Size;
    std::unique_ptr<bool[]> repeats(new bool[static_cast<std::size_t>(size)]());
    int count = 0;
    {
      RepeatFinder repeated(size);
      for (int i = 0; i < size; ++i) {
        PrefetchAhead(_Storage, i, size);
        if (repeated(i, _Storage[i])) {
          repeats[i] = true;
          ++count;
        }
      }
    }
    if (count == 0)
      return;
    ZYM_RESERVE_FOR_APPENDS(ioExtract, count);
    RemoveRepeated(
        _Size, _Storage, [&](int iPos, const Element&) { return repeats[iPos]; },
        [&](Element& ioRepeated) {
          ioExtract.Append(ioRepeated);
          ReleaseSlot(ioRepeated);
        });
    return;
  }
  // Into itself: the repeated elements, references and all, move behind the survivors.
  std::unique_ptr<IUnknown*[]> repeated(new IUnknown*[static_cast<std::size_t>(_Size)]);
  int count = 0;
  int survivors = _Size;
  auto putBack = [&] {
    for (int i = 0; i < count; ++i)
      Cell(_Storage[survivors + i]) = repeated[i];
  };
  try {
    RepeatFinder isRepeated(_Size);
    RemoveRepeated(survivors, _Storage, std::ref(isRepeated),
                   [&](Element& ioRepeated) { repeated[count++] = ioRepeated.GetIUnknown(); });
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
}

namespace {

// The identity of element `iIndex` of the `iCount` at `iSlots`, in a walk in position order:
// the object kObjectLookAhead places on is requested first.
IUnknown* IdentityInWalk(const Element* iSlots, int iIndex, int iCount) {
  if (iIndex + kObjectLookAhead < iCount)
    PrefetchObject(iSlots[iIndex + kObjectLookAhead]);
  return IdentityOf(iSlots[iIndex]);
}

// The identities of the first `iCount` elements, in order, into `oIdentities`.
void FillIdentities(const Element* iSlots, int iCount, IUnknown** oIdentities) {
  for (int i = 0; i < iCount; ++i)
    oIdentities[i] = IdentityInWalk(iSlots, i, iCount);
}

} // namespace

void List::GetImplementationList(int iCount, IUnknown**& oIdentities) const {
  if (!(iCount >= 0 && iCount <= _Size))
    CheckFailed("iCount >= 0 && iCount <= _Size");
  // Handed out only once complete: an identity query may throw.
  std::unique_ptr<IUnknown*[]> identities(new IUnknown*[static_cast<std::size_t>(iCount)]);
  FillIdentities(_Storage, iCount, identities.get());
  oIdentities = identities.release();
}

namespace {

// Below this many comparisons a literal scan beats hashing the second list's identities.
constexpr long long kLiteralIntersectionLimit = 1024;

// How many table searches run ahead of their slot's use, so that a miss to memory overlaps the
// work on the searches before it. A power of two.
constexpr int kLookAhead = 16;

// Calls `iUse(i, identity, home)` for i from 0 to iCount - 1, with the identity
// `iIdentityAt(i)` and its home slot in `iTable`. Each home slot is requested kLookAhead steps
// before its use; the ring holds the identities and homes in between.
template <class IdentityAt, class Use>
void WithHomesAhead(const IdentityTable& iTable, int iCount, IdentityAt iIdentityAt, Use iUse) {
  IUnknown* waiting[kLookAhead];
  std::size_t homes[kLookAhead];
  for (unsigned i = 0; i < unsigned(iCount) + kLookAhead; ++i) {
    const unsigned at = i % kLookAhead;
    if (i >= kLookAhead)
      iUse(int(i - kLookAhead), waiting[at], homes[at]);
    if (i < unsigned(iCount)) {
      waiting[at] = iIdentityAt(int(i));
      homes[at] = iTable.HomeOf(waiting[at]);
      iTable.Prefetch(homes[at]);
    }
  }
}

// A position of the first list, stored in its identity array in place of an identity that has
// been looked up.
IUnknown* PositionEntry(int iPosition) {
  return reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(iPosition));
}
int PositionOf(IUnknown* iEntry) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(iEntry));
}

} // namespace

void List::Intersection(const List& iL1, const List& iL2, List& ioResult) {
  CheckNotSorted(ioResult._Capacity);
  if (&iL1 == &iL2) {
    ioResult.Append(iL1);
    return;
  }
  int size1 = iL1._Size;
  int size2 = iL2._Size;
  if (size1 == 0 || size2 == 0)
    return;
  // Both lists' identities are complete before the first append, which may move either list.
  // Short lists compare two identity arrays entry by entry. Longer ones hash the second list's
  // identities, in a table that shares one block with the first list's identities: a single
  // allocation, before the first query.
  const bool literal = static_cast<long long>(size1) * size2 <= kLiteralIntersectionLimit;
  IUnknown** raw1 = nullptr;
  std::unique_ptr<IUnknown*[]> block;
  if (literal) {
    iL1.GetImplementationList(size1, raw1);
    block.reset(raw1);
  } else {
    block.reset(new IUnknown*[static_cast<std::size_t>(size1) + IdentityTable::SlotsFor(size2)]);
    raw1 = block.get();
    FillIdentities(iL1._Storage, size1, raw1);
  }

  // The positions of the first list whose identity is common, found with one search each, are
  // written over the identities already searched. Counted before the first append, ioResult
  // grows once: a failure leaves it as it was.
  int common = 0;
  auto appendCommon = [&] {
    if (common == 0)
      return;
    ZYM_RESERVE_FOR_APPENDS(ioResult, common);
    // The room is there: each append is the store that Append makes, into the next null slot.
    ZYM_LIST_UNPOISONED_OF(zym_appending, ioResult);
    const Element* source = iL1._Storage;
    Element* target = ioResult._Storage + ioResult._Size;
    for (int k = common - 1; k >= 0; --k) {
      if (common >= kPrefetchFrom && k >= kWalkLookAhead)
        PrefetchObject(source[PositionOf(raw1[k - kWalkLookAhead])]);
      StoreIntoNull(*target++, source[PositionOf(raw1[k])]);
      ++ioResult._Size; // counted once stored: a failed store keeps the ones before it
    }
  };
  if (literal) {
    IUnknown** raw2 = nullptr;
    iL2.GetImplementationList(size2, raw2);
    std::unique_ptr<IUnknown*[]> identities2(raw2);
    for (int i = 0; i < size1; ++i)
      if (std::find(raw2, raw2 + size2, raw1[i]) != raw2 + size2)
        raw1[common++] = PositionEntry(i);
    appendCommon();
    return;
  }
  IdentityTable identities2(size2, raw1 + size1);
  const Element* slots2 = iL2._Storage;
  WithHomesAhead(
      identities2, size2, [&](int i) { return IdentityInWalk(slots2, i, size2); },
      [&](int, IUnknown* iIdentity, std::size_t iHome) { identities2.Insert(iIdentity, iHome); });
  // Each position is written at or below the one searched, after its identity was read.
  WithHomesAhead(
      identities2, size1, [&](int i) { return raw1[i]; },
      [&](int i, IUnknown* iIdentity, std::size_t iHome) {
        if (identities2.Contains(iIdentity, iHome))
          raw1[common++] = PositionEntry(i);
      });
  appendCommon();
}

// --- Sorting -------------------------------------------------------------------------------

void List::QuickSort(CompareFunction iPFCompare) {
  CheckNotSorted(_Capacity);
  int count = _Size;
  Element* slots = _Storage;
  bool verify = plx::internal::ZYMCollecSortCheck(nullptr);
  if (count < 2)
    return;
  SortingMark sorting(_Capacity);
  if (verify)
    VerifiedSort(slots, count, iPFCompare);
  else
    GenericSort(&Cell(slots[0]), count, iPFCompare);
}
