// The identity table of the list's hashed intersection and its look-ahead walk, apart so that
// its tests can build it alone on synthetic addresses. Internal: not installed, adds no
// exported symbol.
#pragma once

#include "ZYMListIdentityHash.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct IUnknown;

namespace zym_list {

/// A set of non-null pointers in an open-addressed table: linear probing, at most half full,
/// 16 bytes or more per entry. The slot count need not be a power of two: the home slot is a
/// 32-bit hash scaled to the slot count. The null pointer, which marks a free slot, is recorded
/// apart.
class IdentityTable {
public:
  /// A table for `iCount` entries over the SlotsFor(iCount) slots at `oSlots`, which it clears
  /// (whatever they held, the slot past the home slots included). Its homes depend on `iSeed`,
  /// the process's seed unless a test gives its own.
  IdentityTable(int iCount, IUnknown** oSlots, std::uint64_t iSeed = ProcessSeed())
      : _Count(HomeSlotsFor(iCount)), _Slots(oSlots), _Seed(iSeed) {
    std::fill(_Slots, _Slots + _Count + 1, nullptr);
  }

  static std::size_t SlotsFor(int iCount) { return HomeSlotsFor(iCount) + 1; }
  std::size_t HomeSlots() const { return _Count; }

  /// The high 32 bits of the identity mixed under the seed, where every bit of the address
  /// arrives (no stride lines homes up, and without the seed no chosen set of addresses does),
  /// scaled to the slot count.
  std::size_t HomeOf(IUnknown* iIdentity) const {
    const std::uint64_t high = MixIdentity(iIdentity, _Seed) >> 32;
    return static_cast<std::size_t>((high * static_cast<std::uint64_t>(_Count)) >> 32);
  }

  /// Starts loading a home slot ahead of its search.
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

  /// The slot that holds `iIdentity` (not null), else the free slot where Insert puts it: an
  /// index into the slots given at construction, for a caller that keeps a value per entry.
  std::size_t SlotOf(IUnknown* iIdentity, std::size_t iHome) const {
    return Search(iIdentity, iHome);
  }

  /// How many slots a search for `iIdentity` (not null) from `iHome` reads: 1 when it ends at
  /// its home slot.
  std::size_t ProbeLength(IUnknown* iIdentity, std::size_t iHome) const {
    std::size_t probes = 0;
    Search(iIdentity, iHome, &probes);
    return probes;
  }

private:
  // The slot that holds `iIdentity` (not null), else the free slot where its search from
  // `iHome` ends; counts the slots read into `oProbes` when given.
  std::size_t Search(IUnknown* iIdentity, std::size_t iHome, std::size_t* oProbes = nullptr) const {
    std::size_t slot = iHome;
    for (; _Slots[slot] != iIdentity; ++slot) {
      if (oProbes)
        ++*oProbes;
      if (!_Slots[slot]) {
        if (slot != _Count)
          return slot;
        slot = std::size_t(0) - 1; // past the last home slot: on from the first
      }
    }
    if (oProbes)
      ++*oProbes;
    return slot;
  }

  // Twice as many home slots as entries, and one more, so that a free one always ends a
  // search; at most 2 * INT_MAX + 1, below 2^32 as HomeOf needs.
  static std::size_t HomeSlotsFor(int iCount) {
    return 2 * static_cast<std::size_t>(iCount) + 1;
  }

  std::size_t _Count;    // home slots: more than twice the entries, below 2^32
  IUnknown** _Slots;     // _Count home slots, then one that stays null and sends
                         // a search on to the first; null entries are free
  std::uint64_t _Seed;   // mixed into every home: the same for the table's lifetime
  bool _HasNull = false; // whether the null identity was inserted
};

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

} // namespace zym_list
