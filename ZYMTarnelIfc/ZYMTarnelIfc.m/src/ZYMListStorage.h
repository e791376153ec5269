// The list's storage engine: its slots as plain pointer cells, one view of the four fields the
// exported class keeps, the growth rules, and the operations that grow, refill and compact the
// storage. Everything here knows the storage; nothing here knows identities or orders.
//
// Invariants, between any two operations of a list:
// - 0 <= Size <= Capacity; Capacity >= 1, except while the list is sorted (see SortingMark);
// - Capacity == 1 exactly when Storage == SB (the small buffer); SB owns nothing otherwise;
// - each non-null element of slots [0, Size) owns one reference; slots [Size, Capacity) are null;
// - an element changes place only as bits: moving a slot touches no reference count;
// - a store that throws has changed nothing, and every operation here that stores leaves the
//   list whole when one does.
// While an operation runs code of other modules (RunningMark), the list it shows is whole at
// the size it then has; the slots past that size may hold elements the operation still owns.
#pragma once

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include "ZYMBaseUnknown.h"
#include "ZYMListChecks.h"
#include "ZYMListLookAhead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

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

// The names the list's sources use for the exported class and its element, at global scope as
// the member definitions spell them.
using List = ZYMListValZYMIMmiMechanicalFeature_var;
using Element = ZYMIMmiMechanicalFeature_var;

namespace zym_list {

using ::Element;
using ::List;

// --- The four fields as one view ------------------------------------------------------------

// Reaches the protected members of any list without adding one to the exported class: a
// pointer to a member named through a derived class is a pointer to the base's member.
struct Members : List {
  static constexpr int List::*kSize = &Members::_Size;
  static constexpr int List::*kCapacity = &Members::_Capacity;
  static constexpr Element (List::*kSB)[1] = &Members::_SB;
  static constexpr Element* List::*kStorage = &Members::_Storage;
  static constexpr int kSmallBufferSlots = _SBSize;
};

// The four fields of one list as one value, built once in a member and handed to the units.
// It holds the list itself: passed by value it is one pointer in a register, and each field is
// read and written where an operation uses it, exactly as a member would.
class ListView {
public:
  explicit ListView(List& ioList) : _List(ioList) {}

  int& Size() const { return _List.*Members::kSize; }
  int& Capacity() const { return _List.*Members::kCapacity; }
  Element* SB() const { return _List.*Members::kSB; }
  Element*& Storage() const { return _List.*Members::kStorage; }

  // The storage is the small buffer.
  bool InSmallBuffer() const { return Capacity() == 1; }
  // The list the fields belong to.
  List& Object() const { return _List; }

private:
  List& _List;
};

inline ListView ViewOf(List& ioList) {
  return ListView(ioList);
}

// --- Slots as plain pointer cells -----------------------------------------------------------

// An element is a standard-layout class whose only member is its interface pointer.
inline IUnknown*& Cell(Element& ioSlot) {
  return *reinterpret_cast<IUnknown**>(&ioSlot);
}

// The slots from `iSlots` on as cells; `iSlots` may be one past the last.
inline IUnknown** Cells(Element* iSlots) {
  return reinterpret_cast<IUnknown**>(iSlots);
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

// Takes the element out of its slot, which reads null from then on, then gives up its
// reference: the code its release runs never meets it in the slot.
inline void ClearAndRelease(Element& ioSlot) {
  IUnknown* object = Cell(ioSlot);
  Cell(ioSlot) = nullptr;
  if (object)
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

inline std::size_t BytesFor(int iCount) {
  if (static_cast<std::size_t>(iCount) > SIZE_MAX / sizeof(Element))
    throw std::bad_alloc();
  return static_cast<std::size_t>(iCount) * sizeof(Element);
}

// A block of `iCount` slots with undefined content.
inline Element* AllocateBlock(int iCount) {
  void* block = std::malloc(BytesFor(iCount));
  if (!block)
    throw std::bad_alloc();
  return static_cast<Element*>(block);
}

// The index of `iValue` when it is one of the `iCapacity` slots at `iSlots`, else -1; lets an
// operation that moves the storage find a value that refers into it.
inline std::ptrdiff_t IndexIn(const Element* iSlots, int iCapacity, const Element& iValue) {
  std::less<const Element*> before;
  if (before(&iValue, iSlots) || !before(&iValue, iSlots + iCapacity))
    return -1;
  return &iValue - iSlots;
}

// --- Lists running their callers' code -------------------------------------------------------

// What a list does while it calls code of other modules, which may turn back to it: an
// identity walk (its QueryInterface and Release calls, and the releases of a member that
// walks), a pass that releases several of its elements, or its destruction.
enum class Running { Walk, Release, Destruction };

// Marks a list, on the calling thread, as running its callers' code for the mark's lifetime:
// the editing members and the destructor of that list then end in the fatal error that names
// the activity (CheckEditable), before they touch it. Reading members work. The marks of a
// thread form a stack through its innermost one, opened and closed in reverse order (also when
// an exception passes); the list is named, never written, so a const list can be marked.
// Opening a mark is two stores; a check on a thread with no mark open is one compare.
class RunningMark {
public:
  RunningMark(const List& iList, Running iWhat) : _List(&iList), _What(iWhat), _Outer(Innermost()) {
    SetInnermost(this);
  }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;
  ~RunningMark() { SetInnermost(_Outer); }

  // Ends in the fatal error when a mark of `iList` is open on this thread.
  static void Check(const List& iList) {
    if (const RunningMark* innermost = Innermost())
      innermost->CheckFrom(iList);
  }

private:
  // The innermost open mark's activity for `iList` decides the text. Out of line: reached only
  // while some list of this thread runs callers' code.
  void CheckFrom(const List& iList) const;

  // The innermost mark of the calling thread. Reading and writing it never allocates and never
  // fails, so that no member, the destructor included, meets a failure there: on ELF the slot
  // is one pointer of static TLS (initial-exec: a thread-pointer offset, which the loader
  // keeps for libraries loaded at run time out of its static TLS surplus); on Windows a slot
  // of the system's TLS, taken when the library loads (MinGW's thread_local would allocate at
  // each thread's first use).
#if defined(_WIN32)
  static RunningMark* Innermost();
  static void SetInnermost(RunningMark* iMark);
#else
  static RunningMark* Innermost() {
    return InnermostSlot();
  }
  static void SetInnermost(RunningMark* iMark) {
    InnermostSlot() = iMark;
  }
  static RunningMark*& InnermostSlot() {
    static thread_local RunningMark* innermost __attribute__((tls_model("initial-exec"))) = nullptr;
    return innermost;
  }
#endif

  const List* _List;   // the marked list; only compared
  Running _What;       // what it runs
  RunningMark* _Outer; // the mark open before this one on this thread, or null
};

// Ends in the fatal error when `iList` may not be edited now: while its QuickSort runs
// (SortingMark) or a RunningMark of it is open on this thread.
inline void CheckEditable(const List& iList);

// --- Growth rules ---------------------------------------------------------------------------

// One at a time: twice `iCapacity`, at most INT_MAX. Throws std::length_error when the list is
// already at INT_MAX.
int DoubledCapacity(int iCapacity);
// Exactly `iSize` + `iAdded` slots. Throws std::length_error past the signed 32-bit range.
int ExactCapacity(int iSize, int iAdded);

// --- Operations on the storage --------------------------------------------------------------

// Grows the storage to exactly `iCapacity` slots (more than it has): the elements keep their
// bits, the new slots are null. A block grows in place when the allocator can; the small
// buffer is never freed. On failure nothing has changed.
void GrowTo(ListView ioList, int iCapacity);
// The same, leaving the slots from Size up to `iNullFrom` uncleared: the caller stores into
// each of them at once.
void GrowTo(ListView ioList, int iCapacity, int iNullFrom);

// Grows the storage at once to the capacity that `iCount` appends one at a time would reach,
// so that the appends that follow cannot fail: an operation that appends several elements then
// fails, if it must, before it has changed anything.
void ReserveForAppends(ListView ioList, int iCount);

// Appends `iAdd` to a full list, growing it by the doubling rule; `iAdd` may be one of its
// elements. Ends in the fatal error when the list is being sorted.
void AppendGrowing(ListView ioList, const Element& iAdd);

// The list's content becomes the `iCount` elements at `iSource` (iCount > Capacity): into a new
// block of exactly that size. Every source element is stored before any old element is released,
// and the old ones then go strictly from the last to the first; a failure to obtain the block,
// or a store that throws, changes nothing.
void AssignGrowing(ListView ioList, const Element* iSource, int iCount);
// The same within the capacity, past one element on either side: the overwritten old elements
// wait aside until every store is done.
void AssignWithin(ListView ioList, const Element* iSource, int iCount);

// Release the `iCount` elements at `ioSlots`, which have left the list (they lie past its size
// or in storage it no longer uses), in the order named; each slot is cleared before its
// release. The caller has marked the list (RunningMark). A release that throws ends the
// program: the elements after it would be lost.
void ReleaseFirstToLast(Element* ioSlots, int iCount) noexcept;
void ReleaseLastToFirst(Element* ioSlots, int iCount) noexcept;

// Removes the element at 0-based `iIndex` and answers it, its reference still to give up: the
// slots after it move down and the vacated last slot becomes null.
IUnknown* TakeOut(ListView ioList, int iIndex);

// --- Rollback -------------------------------------------------------------------------------

// References taken out of the list's slots that must stay alive until the member is done with
// what they might own: its remaining stores, or its reads of an argument. They wait in the cells
// [_First, _Last) and meet their ending once, at Commit() or, when an exception passes first,
// in the destructor. The ending is chosen at construction:
// - Release: they are released from the last cell to the first, each cell cleared before its
//   release, whichever way the member ends;
// - PutBackBelow: they are handed in cell order, references and all, to the slots just below
//   `iTarget`, whichever way the member ends;
// - Restore: committed, they are released from the last cell to the first (nulls skipped);
//   unwinding, the slots from `iTarget` on that the member overwrote get them back, in order,
//   and what each slot holds then is released. The overwritten slots are the kept cells' slots,
//   then KeepNull's: slots that were null.
class DeferredRelease {
public:
  enum Ending { Release, PutBackBelow, Restore };

  // Empty, over the cells at `iCells`: KeepLast fills them upwards, KeepFirst downwards.
  explicit DeferredRelease(IUnknown** iCells, Ending iEnding = Release, Element* iTarget = nullptr)
      : _First(iCells), _Last(iCells), _Ending(iEnding), _Target(iTarget) {}
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;
  ~DeferredRelease() {
    if (_Ending == Restore && !_Done)
      RestoreSlots();
    Commit();
  }

  void KeepLast(IUnknown* iObject) { *_Last++ = iObject; }
  void KeepFirst(IUnknown* iObject) { *--_First = iObject; }
  // The next overwritten slot was null: nothing to keep.
  void KeepNull() { ++_Nulls; }

  // A release that throws from here ends the program: the cells not yet released could be
  // given up neither now nor later.
  void Commit() noexcept {
    if (_Done)
      return;
    _Done = true;
    IUnknown** const cells = _First;
    const int count = static_cast<int>(_Last - cells);
    _Last = cells;
    if (_Ending == PutBackBelow) {
      for (int i = 0; i < count; ++i)
        Cell(_Target[i - count]) = cells[i];
    } else if (_Ending == Release) {
      ReleaseCells<true>(cells, count); // the list's own slots: null once released
    } else {
      ReleaseCells<false>(cells, count);
    }
  }

private:
  template <bool Clear>
  static void ReleaseCells(IUnknown** ioCells, int iCount) {
    for (int i = iCount - 1; i >= 0; --i) {
      zym_lookahead::PrefetchBehind(ioCells, i, iCount);
      IUnknown* object = ioCells[i];
      if (Clear)
        ioCells[i] = nullptr;
      if (object)
        object->Release();
    }
  }

  // Each overwritten slot gets its old reference back; the one it holds goes. The source holds
  // those too: never a last reference.
  void RestoreSlots() {
    _Done = true;
    const std::ptrdiff_t kept = _Last - _First;
    for (std::ptrdiff_t i = 0; i < kept + _Nulls; ++i) {
      IUnknown* added = Cell(_Target[i]);
      Cell(_Target[i]) = i < kept ? _First[i] : nullptr;
      if (added)
        added->Release();
    }
  }

  IUnknown** _First; // the kept references: [_First, _Last)
  IUnknown** _Last;
  Ending _Ending;
  Element* _Target;          // PutBackBelow's end, Restore's first slot
  std::ptrdiff_t _Nulls = 0; // Restore's overwritten slots past the kept cells
  bool _Done = false;        // the ending ran
};

// One pass over the list's elements that hands every element `iIsRepeated(index, element)`
// calls repeated to `iDrop` and compacts the others in place, in their order. Should either
// callback throw, the pass still closes the gap, so the list stays whole. While a callback
// runs, the list reads as the survivors found so far: `ioSize` counts them, and the slots past
// it are the pass's own. A drop that releases clears the slot first (ClearAndRelease): a
// repeated element is never null, so a cleared slot tells that the element has gone.
template <class IsRepeated, class Drop>
int RemoveRepeated(int& ioSize, Element* ioSlots, IsRepeated iIsRepeated, Drop iDrop) {
  // Closes the gap between the survivors and the slots not yet visited, however the pass ends.
  struct Compaction {
    int& Size;
    Element* Slots;
    int End;
    int Next = 0;
    int Removed = 0;
    ~Compaction() {
      Size = End - Removed;
      if (Removed == 0)
        return;
      MoveSlots(Slots + Next - Removed, Slots + Next, End - Next);
      ZeroSlots(Slots + Size, Removed);
    }
  } pass{ioSize, ioSlots, ioSize};
  for (; pass.Next < pass.End; ++pass.Next) {
    ioSize = pass.Next - pass.Removed;
    zym_lookahead::PrefetchAhead(ioSlots, pass.Next, pass.End);
    if (iIsRepeated(pass.Next, ioSlots[pass.Next])) {
      try {
        iDrop(ioSlots[pass.Next]);
      } catch (...) { // a drop that cleared the slot took the element: a release threw
        if (!Cell(ioSlots[pass.Next])) {
          ++pass.Removed;
          ++pass.Next;
        }
        throw;
      }
      ++pass.Removed;
    } else if (pass.Removed != 0) {
      Cell(ioSlots[pass.Next - pass.Removed]) = Cell(ioSlots[pass.Next]);
    }
  }
  return pass.Removed;
}

// --- The sort's mark --------------------------------------------------------------------------

// While QuickSort runs, the list's _Capacity holds its bitwise complement, which is below 1:
// the sort reads only _Size and _Storage, and so do the members that merely read a list. The
// members that compare the capacity on their way to a change (both Append, InsertAt, Max)
// then take their growth path, where they look at the mark at no cost to their common path;
// every other editing member tests it on entry (CheckEditable), in the list's own cache line,
// and so does the destructor: a comparison that deletes the list ends in the fatal error.
class SortingMark {
public:
  explicit SortingMark(ListView ioList) : _Capacity(ioList.Capacity()) { _Capacity = ~_Capacity; }
  SortingMark(const SortingMark&) = delete;
  SortingMark& operator=(const SortingMark&) = delete;
  ~SortingMark() { _Capacity = ~_Capacity; }

private:
  int& _Capacity; // the sorted list's, complemented for the mark's lifetime
};

inline void CheckEditable(const List& iList) {
  if (iList.*Members::kCapacity < 1)
    CheckFailed(kSortEditCondition);
  RunningMark::Check(iList);
}

// --- Address-sanitizer annotations ----------------------------------------------------------

// In address-sanitizer builds the spare slots of a block, and the small buffer while a block is
// in use, are poisoned between operations, so that a stale read through a slot that only looks
// valid is reported. Every member that touches the storage opens an `Unpoisoned` scope over its
// view; elsewhere the scope is empty.
#if defined(ZYM_LIST_POISONING)
class Unpoisoned {
public:
  explicit Unpoisoned(ListView iList) : _List(iList) {
    Unpoison(iList.SB(), 1);
    if (iList.Capacity() > 1)
      Unpoison(iList.Storage(), iList.Capacity());
  }
  ~Unpoisoned() {
    if (_List.Capacity() > 1) {
      Poison(_List.Storage() + _List.Size(), _List.Capacity() - _List.Size());
      Poison(_List.SB(), 1);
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

  ListView _List; // the fields, read again when the scope closes
};
#else
class Unpoisoned {
public:
  explicit Unpoisoned(ListView) {}
  Unpoisoned(const Unpoisoned&) = delete;
  Unpoisoned& operator=(const Unpoisoned&) = delete;
  static void Unpoison(const Element*, int) {}
};
#endif

} // namespace zym_list
