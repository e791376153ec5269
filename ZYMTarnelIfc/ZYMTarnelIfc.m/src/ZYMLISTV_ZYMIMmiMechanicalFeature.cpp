// The list's exported members that build, assign, size, edit and compare it by position, each a
// few lines over the storage engine (ZYMListStorage.h); those that search and remove by identity
// are in ZYMListIdentityMembers.cpp, the sort in ZYMListSortMembers.cpp.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include "ZYMListChecks.h"
#include "ZYMListStorage.h"

#include "ZYMFatalError.h"

#include <utility>

using namespace zym_list;

const int List::_SBSize;

namespace zym_list {

// Every failed check reports this line of this file; callers match on the pair.
constexpr int kCheckLine = 16;

void CheckFailed(const char* iCondition) {
  ZYMFatalErrorSimple(iCondition, __FILE__, kCheckLine);
}

} // namespace zym_list

// --- Construction, copy, assignment, destruction ---------------------------------------------

List::ZYMListValZYMIMmiMechanicalFeature_var() : _Size(0), _Capacity(1), _SB(), _Storage(_SB) {}

List::ZYMListValZYMIMmiMechanicalFeature_var(int iInitialCapacity)
    : _Size(0), _Capacity(1), _SB(), _Storage(_SB) {
  if (iInitialCapacity > 1) {
    _Storage = AllocateBlock(iInitialCapacity);
    ZeroSlots(_Storage, iInitialCapacity);
    _Capacity = iInitialCapacity;
  }
  Unpoisoned scope(ViewOf(*this));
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
  Unpoisoned scope(ViewOf(*this));
  _Size = size;
  // Locals, so that the stores' opaque calls do not force a reload of either storage pointer;
  // each slot is cleared just before its store: one pass over the block.
  Element* slots = _Storage;
  const Element* source = iCopy._Storage;
  int stored = 0;
  try {
    for (; stored < size; ++stored) {
      zym_lookahead::PrefetchAhead(source, stored, size);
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

// Each element leaves the list before its release: the code the release runs sees the part not
// yet released, and may read and search it.
List::~ZYMListValZYMIMmiMechanicalFeature_var() {
  CheckEditable(*this);
  Unpoisoned::Unpoison(_SB, 1);
  if (_Capacity > 1)
    Unpoisoned::Unpoison(_Storage, _Capacity);
  RunningMark destroying(*this, Running::Destruction);
  Element* slots = _Storage;
  const int size = _Size;
  for (int i = size - 1; i >= 0; --i) {
    zym_lookahead::PrefetchBehind(slots, i, size);
    _Size = i;
    ClearAndRelease(slots[i]);
  }
  if (_Capacity > 1)
    std::free(static_cast<void*>(slots));
  ZeroSlots(_SB, _SBSize);
}

List& List::operator=(const List& iCopy) {
  CheckEditable(*this);
  if (&iCopy == this)
    return *this;
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  const int size = iCopy._Size;
  const Element* source = iCopy._Storage;
  if (size > _Capacity) {
    AssignGrowing(list, source, size);
  } else if (size > 1 || _Size > 1) {
    AssignWithin(list, source, size);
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
    if (previous) {
      RunningMark releasing(*this, Running::Release);
      previous->Release();
    }
  }
  return *this;
}

// --- Positional access and editing -----------------------------------------------------------

Element& List::operator[](int iPos) {
  CheckPosition(iPos, _Size);
  return _Storage[iPos - 1];
}

const Element& List::operator[](int iPos) const {
  CheckPosition(iPos, _Size);
  return _Storage[iPos - 1];
}

void List::Append(const Element& iAdd) {
  RunningMark::Check(*this); // the sort's mark makes the list read as full
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  if (_Size >= _Capacity) { // full, or being sorted
    AppendGrowing(list, iAdd);
    return;
  }
  StoreIntoNull(_Storage[_Size], iAdd); // counted once it holds the value
  ++_Size;
}

void List::Append(const List& iConcat) {
  RunningMark::Check(*this);
  int count = iConcat._Size;
  if (count == 0) {
    CheckNotSorted(_Capacity);
    return;
  }
  const int end = ExactCapacity(_Size, count);
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  bool grown = end > _Capacity; // also while being sorted
  if (grown) {
    CheckNotSorted(_Capacity);
    GrowTo(list, end, end);
  }
  // Read from the storage that iConcat holds now: when it is this list, it just moved.
  const Element* source = &iConcat == this ? _Storage : iConcat._Storage;
  try {
    for (int i = 0; i < count; ++i) {
      zym_lookahead::PrefetchAhead(source, i, count);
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
  RunningMark::Check(*this);
  if (!(iPos >= 1 && iPos - 1 <= _Size))
    CheckFailed(kInsertPositionCondition);
  // A full list at the top of the range fails here, before any slot is touched; so does a
  // list being sorted.
  int grown = 0;
  if (_Size >= _Capacity) {
    CheckNotSorted(_Capacity);
    grown = DoubledCapacity(_Capacity);
  }
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  // The value is the element it refers to at the call, wherever the slots then move.
  std::ptrdiff_t index = IndexIn(_Storage, _Capacity, iAdd);
  if (grown)
    GrowTo(list, grown);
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
  CheckEditable(*this);
  CheckPosition(iPos, _Size);
  IUnknown* previous;
  { // closed before the release, which may edit or destroy the list
    Unpoisoned scope(ViewOf(*this));
    Element& slot = _Storage[iPos - 1];
    // The new reference is taken before the old one is given up: `iAdd` may be this very slot,
    // or be owned by the element it replaces.
    alignas(Element) unsigned char fresh[sizeof(Element)];
    Element& added = *reinterpret_cast<Element*>(fresh);
    ClearAndStore(added, iAdd);
    previous = Cell(slot);
    Cell(slot) = Cell(added);
  }
  if (previous)
    previous->Release();
}

void List::RemovePosition(int iPos) {
  CheckEditable(*this);
  CheckPosition(iPos, _Size);
  // The list is whole again before the release, which may run any destructor, one that edits
  // or destroys the list included.
  IUnknown* removed;
  {
    ListView list = ViewOf(*this);
    Unpoisoned scope(list);
    if (iPos == _Size) { // nothing to move
      removed = Cell(_Storage[iPos - 1]);
      Cell(_Storage[iPos - 1]) = nullptr;
      _Size = iPos - 1;
    } else {
      removed = TakeOut(list, iPos - 1);
    }
  }
  if (removed)
    removed->Release();
}

// The list reads as empty from the first release on.
void List::RemoveAll(ZYMCollec::MemoryHandling iMH) {
  CheckEditable(*this);
  Unpoisoned scope(ViewOf(*this));
  const int size = _Size;
  _Size = 0;
  {
    RunningMark releasing(*this, Running::Release);
    ReleaseFirstToLast(_Storage, size);
  }
  if (iMH == ZYMCollec::ReleaseAllocation) {
    if (_Capacity > 1) {
      std::free(static_cast<void*>(_Storage));
      _Capacity = 1;
      _Storage = _SB;
    }
    ZeroSlots(_SB, _SBSize);
  }
}

void List::Swap(int iPos1, int iPos2) {
  CheckEditable(*this);
  if (!(iPos1 > 0 && iPos1 <= _Size && iPos2 > 0 && iPos2 <= _Size))
    CheckFailed(kSwapCondition);
  if (iPos1 == iPos2)
    return;
  std::swap(Cell(_Storage[iPos1 - 1]), Cell(_Storage[iPos2 - 1]));
}

void List::Max(int iMax) {
  if (iMax > _Capacity) { // also while being sorted
    CheckEditable(*this);
    ListView list = ViewOf(*this);
    Unpoisoned scope(list);
    GrowTo(list, iMax);
  }
}

void List::Size(int iSize, const Element* iFiller) {
  CheckEditable(*this);
  if (!(iSize >= 0))
    CheckFailed(kSizeCondition);
  if (iSize == _Size)
    return;
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  if (iSize < _Size) { // the list reads at its new size from the first release on
    const int size = _Size;
    _Size = iSize;
    RunningMark releasing(*this, Running::Release);
    ReleaseFirstToLast(&_Storage[iSize], size - iSize);
    return;
  }
  if (iSize > _Capacity) {
    std::ptrdiff_t index = iFiller ? IndexIn(_Storage, _Capacity, *iFiller) : -1;
    GrowTo(list, iSize);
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
    CheckFailed(kStorageCountCondition);
  oStorage = static_cast<Element*>(std::malloc(BytesFor(iCount)));
}

void List::FreeStorage(Element*& ioStorage) {
  if (ioStorage) {
    std::free(static_cast<void*>(ioStorage));
    ioStorage = nullptr;
  }
}

// --- Comparison position by position ---------------------------------------------------------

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
