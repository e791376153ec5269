// Implementation identity, the rule every search, removal, duplicate check and intersection of
// the list uses, and the walks over a list's identities.
//
// Invariants: asking an element for its identity is one QueryInterface of its object, with the
// reference the answer carries given back at once; a walk asks in position order, each element
// once, so the calls an element's object sees are the same whatever the walk requests ahead.
#pragma once

#include "ZYMListIdentityHash.h"
#include "ZYMListIdentityTable.h"
#include "ZYMListLookAhead.h"
#include "ZYMListStorage.h"

#include "ZYMHashTable.h"

#include <cstddef>

namespace zym_list {

// A search that finds nothing answers this position.
constexpr int kNotFound = 0;

// What the element's object answers for CLSID_ZYMBaseUnknown; null for a null element.
inline IUnknown* IdentityOf(const Element& iElement) {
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

// The identity of element `iIndex` of the `iCount` at `iSlots`, in a walk in position order:
// the object kObjectLookAhead places on is requested first.
inline IUnknown* IdentityInWalk(const Element* iSlots, int iIndex, int iCount) {
  if (iIndex + kObjectLookAhead < iCount)
    zym_lookahead::PrefetchObjectOf(iSlots[iIndex + kObjectLookAhead]);
  return IdentityOf(iSlots[iIndex]);
}

// The identities of the first `iCount` elements, in order, into `oIdentities`.
inline void FillIdentities(const Element* iSlots, int iCount, IUnknown** oIdentities) {
  for (int i = 0; i < iCount; ++i)
    oIdentities[i] = IdentityInWalk(iSlots, i, iCount);
}

// Answers, element after element, whether its identity (not null) was seen before.
class RepeatFinder {
public:
  explicit RepeatFinder(int iSize) : _Seen(&DuplicateSetHash, &CompareIdentity, iSize) {}
  bool operator()(int, const Element& iElement) {
    IUnknown* identity = IdentityOf(iElement);
    return identity && _Seen.Insert(identity) == 0;
  }

private:
  static int CompareIdentity(void* iLeft, void* iRight) { return iLeft == iRight ? 0 : 1; }

  ZYMHashTable _Seen; // the identities seen so far
};

// The positions of a list's identities by identity, each identity's in ascending order, taken
// from the front: a multimap of an IdentityTable of the distinct identities, a chain head beside
// each of its slots and a link per position, all in one block that the caller provides. The
// caller fills the identities in position order, then builds the chains; from then on the
// identity cells are read no more, and the caller may keep other pointers in them.
//
// Invariants, once built: _Heads[s] is the first position not taken of the identity in table
// slot s (kNone when all are taken); _NullHead is that of the null identity; _Next[p] is the
// next position of p's identity after p (kNone past the last), and kTaken once p is taken.
class PositionChains {
public:
  static constexpr int kNone = -1;

  // Bytes of the block for `iCount` positions; 0 when they exceed the address space.
  static std::size_t BytesFor(int iCount) {
    const std::size_t count = static_cast<std::size_t>(iCount);
    const std::size_t slots = IdentityTable::SlotsFor(iCount);
    const std::size_t perEntry = sizeof(IUnknown*) + sizeof(int);
    if (slots > SIZE_MAX / perEntry / 2)
      return 0;
    return (count + slots) * perEntry;
  }

  // Over the BytesFor(iCount) bytes at `ioBlock` (aligned for a pointer).
  PositionChains(int iCount, void* ioBlock)
      : _Count(iCount), _Identities(static_cast<IUnknown**>(ioBlock)),
        _Table(iCount, _Identities + iCount),
        _Heads(reinterpret_cast<int*>(_Identities + iCount + IdentityTable::SlotsFor(iCount))),
        _Next(_Heads + IdentityTable::SlotsFor(iCount)) {}
  PositionChains(const PositionChains&) = delete;
  PositionChains& operator=(const PositionChains&) = delete;

  // The `iCount` identity cells, to fill in position order before Build.
  IUnknown** Identities() const { return _Identities; }

  // Links the positions from the last to the first, so that each chain ascends.
  void Build() {
    WithHomesAhead(
        _Table, _Count, [&](int i) { return _Identities[_Count - 1 - i]; },
        [&](int i, IUnknown* iIdentity, std::size_t iHome) {
          const int position = _Count - 1 - i;
          int* head = &_NullHead;
          if (iIdentity) {
            const std::size_t slot = _Table.SlotOf(iIdentity, iHome);
            if (!TableSlots()[slot]) {
              _Table.Insert(iIdentity, iHome);
              _Heads[slot] = kNone;
            }
            head = &_Heads[slot];
          }
          _Next[position] = *head;
          *head = position;
        });
  }

  // Takes the first position of `iIdentity` not taken yet, and answers it; kNone when there is
  // none.
  int TakeFirst(IUnknown* iIdentity) {
    int* head = &_NullHead;
    if (iIdentity) {
      const std::size_t slot = _Table.SlotOf(iIdentity, _Table.HomeOf(iIdentity));
      if (!TableSlots()[slot])
        return kNone;
      head = &_Heads[slot];
    }
    const int position = *head;
    if (position != kNone) {
      *head = _Next[position];
      _Next[position] = kTaken;
    }
    return position;
  }

  bool Taken(int iPosition) const { return _Next[iPosition] == kTaken; }

private:
  static constexpr int kTaken = -2;

  // The table's slots, each an identity or null (free).
  IUnknown* const* TableSlots() const { return _Identities + _Count; }

  int _Count;             // positions
  IUnknown** _Identities; // _Count cells, then the table's slots
  IdentityTable _Table;   // the distinct non-null identities
  int* _Heads;            // one per table slot; meaningful where the slot holds an identity
  int* _Next;             // one per position
  int _NullHead = kNone;  // the null identity's chain
};

} // namespace zym_list
