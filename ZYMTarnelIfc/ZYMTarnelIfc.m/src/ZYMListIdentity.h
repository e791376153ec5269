// Implementation identity, the rule every search, removal, duplicate check and intersection of
// the list uses, and the walks over a list's identities.
//
// Invariants: asking an element for its identity is one QueryInterface of its object, with the
// reference the answer carries given back at once; a walk asks in position order, each element
// once, so the calls an element's object sees are the same whatever the walk requests ahead.
#pragma once

#include "ZYMListIdentityHash.h"
#include "ZYMListLookAhead.h"
#include "ZYMListStorage.h"

#include "ZYMHashTable.h"

#include <cstdint>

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

} // namespace zym_list
