// The list's storage engine: the layout it relies on, the growth rules, and the operations
// that grow and refill the storage (invariants in ZYMListStorage.h).
#include "ZYMListStorage.h"

#include "ZYMListChecks.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zym_list {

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
static_assert(Members::kSmallBufferSlots == 1, "the storage modes assume a one-slot buffer");

// --- Lists running their callers' code -------------------------------------------------------

#if defined(_WIN32)
namespace {
// The system's TLS slot of the innermost marks, for the library's lifetime.
class MarkSlot {
public:
  MarkSlot() : _Index(TlsAlloc()) {
    if (_Index == TLS_OUT_OF_INDEXES)
      std::abort(); // at load: the library cannot keep its checks without one
  }
  ~MarkSlot() { TlsFree(_Index); }
  MarkSlot(const MarkSlot&) = delete;
  MarkSlot& operator=(const MarkSlot&) = delete;
  DWORD Index() const { return _Index; }

private:
  DWORD _Index;
} gMarkSlot;
} // namespace

RunningMark* RunningMark::Innermost() {
  return static_cast<RunningMark*>(TlsGetValue(gMarkSlot.Index()));
}

void RunningMark::SetInnermost(RunningMark* iMark) {
  TlsSetValue(gMarkSlot.Index(), iMark);
}
#endif

void RunningMark::CheckFrom(const List& iList) const {
  for (const RunningMark* mark = this; mark; mark = mark->_Outer) {
    if (mark->_List != &iList)
      continue;
    switch (mark->_What) {
    case Running::Walk:
      CheckFailed(kWalkEditCondition);
    case Running::Release:
      CheckFailed(kReleaseEditCondition);
    case Running::Destruction:
      CheckFailed(kDestroyEditCondition);
    }
  }
}

// --- Growth rules ---------------------------------------------------------------------------

// Only a list already at INT_MAX has no room to grow.
int DoubledCapacity(int iCapacity) {
  if (iCapacity == INT_MAX)
    throw std::length_error("list size past the signed 32-bit range");
  return iCapacity > INT_MAX / 2 ? INT_MAX : 2 * iCapacity;
}

int ExactCapacity(int iSize, int iAdded) {
  if (iSize > INT_MAX - iAdded)
    throw std::length_error("list size past the signed 32-bit range");
  return iSize + iAdded;
}

// --- Growth ---------------------------------------------------------------------------------

void GrowTo(ListView ioList, int iCapacity) {
  GrowTo(ioList, iCapacity, ioList.Size());
}

void GrowTo(ListView ioList, int iCapacity, int iNullFrom) {
  Element* block;
  int nullFrom = iNullFrom;
  if (!ioList.InSmallBuffer()) {
    block = static_cast<Element*>(
        std::realloc(static_cast<void*>(ioList.Storage()), BytesFor(iCapacity)));
    if (!block)
      throw std::bad_alloc();
    nullFrom =
        std::max(nullFrom, ioList.Capacity()); // the old block's spare slots are null already
  } else {
    block = AllocateBlock(iCapacity);
    MoveSlots(block, ioList.SB(), ioList.Size());
  }
  ZeroSlots(block + nullFrom, iCapacity - nullFrom);
  ioList.Storage() = block;
  ioList.Capacity() = iCapacity;
}

void ReserveForAppends(ListView ioList, int iCount) {
  const int needed = ExactCapacity(ioList.Size(), iCount);
  int capacity = ioList.Capacity();
  while (capacity < needed)
    capacity = DoubledCapacity(capacity);
  if (capacity > ioList.Capacity())
    GrowTo(ioList, capacity);
}

// The append to a full list (or to one being sorted), out of line so that the common append
// keeps a small frame. The value is found again in the grown storage when it refers into it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void AppendGrowing(ListView ioList, const Element& iAdd) {
  CheckEditable(ioList.Object());
  std::ptrdiff_t index = IndexIn(ioList.Storage(), ioList.Capacity(), iAdd);
  GrowTo(ioList, DoubledCapacity(ioList.Capacity()));
  const Element& value = index >= 0 ? ioList.Storage()[index] : iAdd;
  StoreIntoNull(ioList.Storage()[ioList.Size()], value); // counted once it holds the value
  ++ioList.Size();
}

// --- Assignment -----------------------------------------------------------------------------

// Both paths store every element of the source before any old element is released: a release
// may destroy the object that owns the source, or run a destructor that edits it. The old
// elements are then released strictly from the last to the first, those whose slot received the
// same pointer included, with the list already in its new state. Until then nothing is given
// up, so a store that throws is undone in full. Out of line, so that the one-element assignment
// keeps a small frame.

__attribute__((noinline)) void AssignGrowing(ListView ioList, const Element* iSource, int iCount) {
  const int previousSize = ioList.Size();
  Element* slots = ioList.Storage();
  Element* block = AllocateBlock(iCount);
  int stored = 0;
  try {
    for (; stored < iCount; ++stored) {
      zym_lookahead::PrefetchAhead(iSource, stored, iCount);
      ClearAndStore(block[stored], iSource[stored]);
    }
  } catch (...) { // a store failed: the new block goes with its references, the list stays
    while (stored > 0)
      ReleaseSlot(block[--stored]);
    std::free(static_cast<void*>(block));
    throw;
  }
  const bool small = ioList.InSmallBuffer();
  IUnknown* smallElement = Cell(ioList.SB()[0]); // the one element while the small buffer was used
  ZeroSlots(ioList.SB(), Members::kSmallBufferSlots);
  ioList.Storage() = block;
  ioList.Capacity() = iCount;
  ioList.Size() = iCount;
  RunningMark releasing(ioList.Object(), Running::Release);
  if (small) {
    if (previousSize > 0 && smallElement)
      smallElement->Release();
    return;
  }
  ReleaseLastToFirst(slots, previousSize);
  std::free(static_cast<void*>(slots));
}

void ReleaseFirstToLast(Element* ioSlots, int iCount) noexcept {
  for (int i = 0; i < iCount; ++i) {
    zym_lookahead::PrefetchAhead(ioSlots, i, iCount);
    ClearAndRelease(ioSlots[i]);
  }
}

void ReleaseLastToFirst(Element* ioSlots, int iCount) noexcept {
  for (int i = iCount - 1; i >= 0; --i) {
    zym_lookahead::PrefetchBehind(ioSlots, i, iCount);
    ClearAndRelease(ioSlots[i]);
  }
}

namespace {

// Old elements that an assignment within the capacity overwrites wait here until every store is
// done; past this many, in a block from the process-wide cache below or from malloc.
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

} // namespace

// The overwritten old elements are kept aside in the same pass as the stores. Obtaining room
// for them comes first; a store that throws gives every slot its old element back.
__attribute__((noinline)) void AssignWithin(ListView ioList, const Element* iSource, int iCount) {
  Element* slots = ioList.Storage();
  const int previousSize = ioList.Size();
  const int overwritten = std::min(iCount, previousSize);
  IUnknown* onStack[kKeptOnStack];
  KeptAside onHeap;
  IUnknown** cells = onStack;
  if (overwritten > kKeptOnStack)
    cells = onHeap.Obtain(overwritten);
  DeferredRelease kept(cells, DeferredRelease::Restore, slots);
  for (int i = 0; i < overwritten; ++i) {
    zym_lookahead::PrefetchAhead(iSource, i, overwritten);
    kept.KeepLast(Cell(slots[i]));
    ClearAndStore(slots[i], iSource[i]);
  }
  for (int i = overwritten; i < iCount; ++i) { // spare slots, null already
    zym_lookahead::PrefetchAhead(iSource, i, iCount);
    kept.KeepNull();
    StoreIntoNull(slots[i], iSource[i]);
  }
  ioList.Size() = iCount;
  // Old elements past the new size go first, each slot cleared before its release; the
  // overwritten ones follow, still from the last to the first.
  RunningMark releasing(ioList.Object(), Running::Release);
  if (previousSize > iCount)
    ReleaseLastToFirst(&slots[iCount], previousSize - iCount);
  kept.Commit();
}

// --- Removal --------------------------------------------------------------------------------

// Out of line, so that removing the last element keeps a small frame.
__attribute__((noinline)) IUnknown* TakeOut(ListView ioList, int iIndex) {
  Element* slots = ioList.Storage();
  int size = ioList.Size() - 1;
  IUnknown* removed = Cell(slots[iIndex]);
  MoveSlots(&slots[iIndex], &slots[iIndex + 1], size - iIndex);
  Cell(slots[size]) = nullptr;
  ioList.Size() = size;
  return removed;
}

} // namespace zym_list
