// The list's exported members that search and remove by implementation identity and
// intersect, each a few lines over the identity rule (ZYMListIdentity.h), the identity table
// (ZYMListIdentityTable.h) and the storage engine (ZYMListStorage.h).
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include "ZYMListChecks.h"
#include "ZYMListIdentity.h"
#include "ZYMListIdentityTable.h"
#include "ZYMListStorage.h"

#include "ZYMCollec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace zym_list;

// --- Search ----------------------------------------------------------------------------------

int List::Locate(const Element& iLocate, int iFrom) const {
  if (iFrom < 1)
    iFrom = 1;
  if (iFrom > _Size)
    return kNotFound;
  RunningMark walking(*this, Running::Walk);
  IUnknown* identity = IdentityOf(iLocate);
  for (int pos = iFrom; pos <= _Size; ++pos) {
    zym_lookahead::PrefetchAhead(_Storage, pos - 1, _Size);
    if (IdentityOf(_Storage[pos - 1]) == identity)
      return pos;
  }
  return kNotFound;
}

int List::NbOccur(const Element& iTest) {
  RunningMark walking(*this, Running::Walk);
  IUnknown* identity = IdentityOf(iTest);
  int count = 0;
  for (int i = 0; i < _Size; ++i) {
    zym_lookahead::PrefetchAhead(_Storage, i, _Size);
    if (IdentityOf(_Storage[i]) == identity)
      ++count;
  }
  return count;
}

// --- Removals --------------------------------------------------------------------------------

// The other marks are checked by RemovePosition: a search that finds nothing changes nothing.
int List::RemoveValue(const Element& iRemove) {
  CheckNotSorted(_Capacity);
  int pos = Locate(iRemove, 1);
  if (pos != kNotFound)
    RemovePosition(pos);
  return pos;
}

namespace {

// Searching from position 1 for each element costs at most the product of the two sizes in
// identity queries; the positions' table costs about two per element of the list, and its
// block. Up to this product, or for fewer elements to remove than this, the searches cost less.
constexpr long long kSearchesUpToProduct = 1024;
constexpr int kTableFromCount = 3;

struct FreeBlock {
  void operator()(void* iBlock) const { std::free(iBlock); }
};

// Remove of the `iCount` elements at `iSubstract`, one Locate from position 1 for each: each
// removal closes the gap at once, and the removed element waits in the slot that it frees at
// the end.
void RemoveBySearches(List& ioList, ListView ioView, const Element* iSubstract, int iCount,
                      DeferredRelease& ioRemoved) {
  for (int i = 0; i < iCount; ++i) {
    zym_lookahead::PrefetchAhead(iSubstract, i, iCount);
    int pos = ioList.Locate(iSubstract[i], 1);
    if (pos != kNotFound)
      ioRemoved.KeepFirst(TakeOut(ioView, pos - 1)); // into the slot just vacated
  }
}

// The same with each identity computed once: this list's in position order into `ioChains`,
// then those of the `iCount` at `iSubstract`, each taking the first position of its identity not
// taken yet. However the walk over iSubstract ends, the positions taken leave the list: the others
// close up in one pass, and the taken elements wait, in the order taken, in the slots freed at the
// end, as the searches leave them.
void RemoveByChains(ListView ioView, const Element* iSubstract, int iCount,
                    PositionChains& ioChains, DeferredRelease& ioRemoved) {
  const int end = ioView.Size();
  FillIdentities(ioView.Storage(), end, ioChains.Identities());
  ioChains.Build();
  struct Removal {
    ListView View;
    PositionChains& Chains;
    DeferredRelease& Removed;
    IUnknown** Taken; // the taken elements in the order taken, over the identity cells
    int Count = 0;
    ~Removal() {
      if (Count == 0)
        return;
      RemoveRepeated(
          View.Size(), View.Storage(), [&](int iPos, const Element&) { return Chains.Taken(iPos); },
          [](Element&) {});
      for (int k = 0; k < Count; ++k)
        Removed.KeepFirst(Taken[k]);
    }
  } removal{ioView, ioChains, ioRemoved, ioChains.Identities()};
  const Element* slots = ioView.Storage();
  for (int i = 0; i < iCount && removal.Count < end; ++i) {
    int pos = ioChains.TakeFirst(IdentityInWalk(iSubstract, i, iCount));
    if (pos != PositionChains::kNone)
      removal.Taken[removal.Count++] = slots[pos].GetIUnknown();
  }
}

} // namespace

int List::Remove(const List& iSubstract) {
  CheckEditable(*this);
  if (&iSubstract == this) {
    int size = _Size;
    RemoveAll(ZYMCollec::ReleaseAllocation);
    return size;
  }
  if (_Size == 0 || iSubstract._Size == 0)
    return 0;
  RunningMark walking(*this, Running::Walk);
  // A release may destroy the object that owns iSubstract, or edit it: the removed elements
  // wait in the slots that their removal frees at the end, and are released, in the order of
  // their removal, once iSubstract is read no more, or when an identity query throws (what
  // was removed stays removed).
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  const int end = _Size;
  DeferredRelease removed(Cells(_Storage + end));
  // Without room for the positions' table, the searches: no new failure.
  std::unique_ptr<void, FreeBlock> block;
  if (iSubstract._Size >= kTableFromCount &&
      static_cast<long long>(end) * iSubstract._Size > kSearchesUpToProduct)
    if (std::size_t bytes = PositionChains::BytesFor(end))
      block.reset(std::malloc(bytes));
  if (block) {
    PositionChains chains(end, block.get());
    RemoveByChains(list, iSubstract._Storage, iSubstract._Size, chains, removed);
  } else {
    RemoveBySearches(*this, list, iSubstract._Storage, iSubstract._Size, removed);
  }
  int count = end - _Size;
  removed.Commit();
  return count;
}

namespace {

// How many non-null elements of null identity the first pass of RemoveNulls holds, on the
// stack, for their release once the list is whole; a pass that fills its room queries no
// further.
constexpr int kHeldOnStack = 64;

} // namespace

int List::RemoveNulls() {
  CheckEditable(*this);
  RunningMark walking(*this, Running::Walk);
  ListView list = ViewOf(*this);
  Unpoisoned scope(list);
  // Each pass queries the elements from `from` on, in order, until its room for held elements
  // is full, and compacts the list in place; nulls need no release. The held ones are
  // released, in order, each cell cleared first, once the pass has made the list whole again,
  // also when a query throws. The room is the stack's, or the slots that the passes before
  // freed past the size when they are more: it doubles from pass to pass, so that elements of
  // null identity in any number take a logarithmic count of passes.
  IUnknown* stack[kHeldOnStack];
  int count = 0; // also the null slots from _Size on that the passes before freed
  for (int from = 0; from < _Size;) {
    const bool onStack = count <= kHeldOnStack;
    const int room = onStack ? kHeldOnStack : count;
    DeferredRelease held(onStack ? stack + kHeldOnStack : Cells(_Storage + _Size + count));
    int heldCount = 0;
    int next = from; // the first element that the pass has not queried
    const int removed = RemoveRepeated(
        _Size, _Storage,
        [&](int iPos, const Element& iElement) {
          if (iPos < from || heldCount == room)
            return false;
          next = iPos + 1;
          return IdentityOf(iElement) == nullptr;
        },
        [&](Element& ioRemoved) {
          if (IUnknown* object = ioRemoved.GetIUnknown()) {
            held.KeepFirst(object);
            ++heldCount;
          }
        });
    count += removed;
    from = next - removed;
    held.Commit();
  }
  return count;
}

int List::RemoveDuplicates() {
  CheckEditable(*this);
  if (_Size < 2)
    return 0;
  Unpoisoned scope(ViewOf(*this));
  RunningMark walking(*this, Running::Walk);
  RepeatFinder repeated(_Size);
  return RemoveRepeated(_Size, _Storage, std::ref(repeated), &ClearAndRelease);
}

void List::RemoveDuplicates(List& ioExtract) {
  CheckEditable(*this);
  CheckEditable(ioExtract);
  if (_Size < 2)
    return;
  Unpoisoned scope(ViewOf(*this));
  RunningMark walking(*this, Running::Walk);
  if (&ioExtract != this) {
    // The repeated positions are found first, so that ioExtract grows once, before anything
    // changes: a failure leaves both lists as they were.
    int size = _Size;
    std::unique_ptr<bool[]> repeats(new bool[static_cast<std::size_t>(size)]());
    int count = 0;
    {
      RepeatFinder repeated(size);
      for (int i = 0; i < size; ++i) {
        zym_lookahead::PrefetchAhead(_Storage, i, size);
        if (repeated(i, _Storage[i])) {
          repeats[i] = true;
          ++count;
        }
      }
    }
    if (count == 0)
      return;
    ListView extract = ViewOf(ioExtract);
    {
      Unpoisoned reserving(extract);
      ReserveForAppends(extract, count);
    }
    RemoveRepeated(
        _Size, _Storage, [&](int iPos, const Element&) { return repeats[iPos]; },
        [&](Element& ioRepeated) {
          ioExtract.Append(ioRepeated);
          ClearAndRelease(ioRepeated);
        });
    return;
  }
  // Into itself: the repeated elements, references and all, move behind the survivors, also
  // when an identity query throws. Until then the list reads as the survivors found so far.
  const int size = _Size;
  std::unique_ptr<IUnknown*[]> cells(new IUnknown*[static_cast<std::size_t>(size)]);
  DeferredRelease repeated(cells.get(), DeferredRelease::PutBackBelow, _Storage + size);
  struct WholeAgain {
    int& Size;
    int End;
    ~WholeAgain() { Size = End; }
  } whole{_Size, size};
  RepeatFinder isRepeated(size);
  RemoveRepeated(_Size, _Storage, std::ref(isRepeated),
                 [&](Element& ioRepeated) { repeated.KeepLast(ioRepeated.GetIUnknown()); });
}

// --- Identity arrays and intersection --------------------------------------------------------

void List::GetImplementationList(int iCount, IUnknown**& oIdentities) const {
  if (!(iCount >= 0 && iCount <= _Size))
    CheckFailed(kIdentityCountCondition);
  RunningMark walking(*this, Running::Walk);
  // Handed out only once complete: an identity query may throw.
  std::unique_ptr<IUnknown*[]> identities(new IUnknown*[static_cast<std::size_t>(iCount)]);
  FillIdentities(_Storage, iCount, identities.get());
  oIdentities = identities.release();
}

namespace {

// Below this many comparisons a literal scan beats hashing the second list's identities.
constexpr long long kLiteralIntersectionLimit = 1024;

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
  CheckEditable(ioResult);
  if (&iL1 == &iL2) {
    ioResult.Append(iL1);
    return;
  }
  RunningMark walking1(iL1, Running::Walk), walking2(iL2, Running::Walk);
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
    ListView result = ViewOf(ioResult);
    Unpoisoned scope(result);
    ReserveForAppends(result, common);
    // The room is there: each append is the store that Append makes, into the next null slot.
    const Element* source = iL1._Storage;
    Element* target = result.Storage() + result.Size();
    for (int k = common - 1; k >= 0; --k) {
      if (common >= zym_lookahead::kPrefetchFrom && k >= zym_lookahead::kWalkLookAhead)
        zym_lookahead::PrefetchObjectOf(
            source[PositionOf(raw1[k - zym_lookahead::kWalkLookAhead])]);
      StoreIntoNull(*target++, source[PositionOf(raw1[k])]);
      ++result.Size(); // counted once stored: a failed store keeps the ones before it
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
