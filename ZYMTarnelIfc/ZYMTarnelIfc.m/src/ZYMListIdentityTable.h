// The intersection's table of identities and its hashing: an open-addressed set of identity
// pointers over a caller's block, searched ahead of use.
//
// Invariants: linear probing, at most two thirds full, so a free slot ends every search; the
// null identity, which marks a free slot, is recorded apart; the slot count need not be a power
// of two and stays below 2^32, as the home slot's scaling needs.
#pragma once

#include "ZYMComTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zym_list {

// How many table searches run ahead of their slot's use, so that a miss to memory overlaps the
// work on the searches before it. A power of two.
constexpr int kLookAhead = 16;

// 12 bytes or more per entry; the home slot is a 32-bit hash scaled to the slot count.
class IdentityTable {
public:
  // A table for `iCount` entries over the SlotsFor(iCount) slots at `oSlots`, which it clears.
  IdentityTable(int iCount, IUnknown** oSlots) : _Count(HomeSlotsFor(iCount)), _Slots(oSlots) {
    std::fill(_Slots, _Slots + _Count + 1, nullptr);
  }

  static std::size_t SlotsFor(int iCount) { return HomeSlotsFor(iCount) + 1; }

  // Aligned and strided addresses differ in few bits, which a multiply spreads over the high
  // half of the 128-bit product; folding the halves together brings them into the low half
  // too. One multiply keeps the search loop short, and addresses at a regular stride land
  // evenly apart instead of at random. The high 32 bits, scaled to the slot count, give the
  // home slot.
  std::size_t HomeOf(IUnknown* iIdentity) const {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(iIdentity);
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Product;
    const Product product = Product(address) * 0x9ddfea08eb382d69ull;
    const std::uint64_t key = std::uint64_t(product) ^ std::uint64_t(product >> 64);
#else
    const std::uint64_t product = address * 0x9ddfea08eb382d69ull;
    const std::uint64_t key = product ^ (product << 32);
#endif
    return static_cast<std::size_t>(((key >> 32) * static_cast<std::uint64_t>(_Count)) >> 32);
  }

  // Starts loading a home slot ahead of its search.
  void Prefetch(std::size_t iHome) const {
#if defined(__GNUC__)
    __builtin_prefetch(&_Slots[iHome]);
#else
    (void)iHome;
#endif
  }

  void Insert(IUnknown* iIdentity, std::size_t iHome) {
    if (!iIdentity) {
      _HasNull = true;
      return;
    }
    _Slots[Search(iIdentity, iHome)] = iIdentity;
  }

  bool Contains(IUnknown* iIdentity, std::size_t iHome) const {
    if (!iIdentity)
      return _HasNull;
    return _Slots[Search(iIdentity, iHome)] != nullptr;
  }

private:
  // The slot that holds `iIdentity` (not null), else the free slot where its search from
  // `iHome` ends.
  std::size_t Search(IUnknown* iIdentity, std::size_t iHome) const {
    std::size_t slot = iHome;
    for (; _Slots[slot] != iIdentity; ++slot)
      if (!_Slots[slot]) {
        if (slot != _Count)
          return slot;
        slot = std::size_t(0) - 1; // past the last home slot: on from the first
      }
    return slot;
  }

  // Half again as many home slots as entries, so that a free one always ends a search; at most
  // INT_MAX * 3 / 2 + 2, below 2^32 as HomeOf needs.
  static std::size_t HomeSlotsFor(int iCount) {
    std::size_t count = static_cast<std::size_t>(iCount);
    return count + count / 2 + 2;
  }

  std::size_t _Count;    // home slots: more than the entries, below 2^32
  IUnknown** _Slots;     // _Count home slots, then one that stays null and sends
                         // a search on to the first; null entries are free
  bool _HasNull = false; // whether the null identity was inserted
};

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

} // namespace zym_list
