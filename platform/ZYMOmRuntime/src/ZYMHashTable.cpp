// The pointer set.
#include "ZYMHashTable.h"
#include "ZYMOmRuntimeInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// MurmurHash3's 32-bit finalizer: every input bit affects every output bit.
inline unsigned int Mix(unsigned int iHash) {
  iHash ^= iHash >> 16;
  iHash *= 0x85ebca6bu;
  iHash ^= iHash >> 13;
  iHash *= 0xc2b2ae35u;
  iHash ^= iHash >> 16;
  return iHash;
}

// A power of two, as every slot count must be, because _Mask picks a slot by its low bits.
constexpr unsigned long long kMinimumSlots = 8;

void** AllocateSlots(unsigned long long iCount) {
  void** slots = static_cast<void**>(std::calloc(iCount, sizeof(void*)));
  if (!slots)
    throw std::bad_alloc();
  return slots;
}

} // namespace

ZYMHashTable::ZYMHashTable(HashFunction iHash, CompareFunction iCompare, int iSize)
    : _Hash(iHash), _Compare(iCompare), _Slots(nullptr), _Mask(0), _Count(0), _HasNull(false) {
  // Room for iSize keys at a load of at most one half.
  unsigned long long wanted = iSize > 0 ? 2ull * static_cast<unsigned long long>(iSize) : 0;
  // For iSize 5, wanted is 10 and the doubling goes from 8 to 16 slots, with _Mask 15. Zero or a
  // negative size gets the minimum of 8.
  unsigned long long slots = kMinimumSlots;
  while (slots < wanted)
    slots <<= 1;
  _Slots = AllocateSlots(slots);
  _Mask = slots - 1;
}

ZYMHashTable::~ZYMHashTable() {
  std::free(_Slots);
}

unsigned long long ZYMHashTable::SlotOf(void* iKey) const {
  // Mixing first matters because the mask keeps only low bits, which may be alike in many raw
  // hashes.
  return Mix(_Hash(iKey)) & _Mask;
}

int ZYMHashTable::Insert(void* iKey) {
  zym_runtime::MayFail(ZYMOmRuntimeObserve::FaultPoint::HashTableInsert);
  // An empty slot is a null pointer, so a null key cannot be stored in one; a flag remembers it,
  // and _Count leaves it out.
  if (!iKey) {
    if (_HasNull)
      return 0;
    _HasNull = true;
    return 1;
  }
  unsigned long long slot = SlotOf(iKey);
  // Linear probing ends at an equal key or an empty slot. The load limit below guarantees that an
  // empty slot exists.
  while (void* stored = _Slots[slot]) {
    if (_Compare(stored, iKey) == 0)
      return 0;
    slot = (slot + 1) & _Mask;
  }
  // Keeps at most half the slots in use. With 8 slots the fourth key fits (8 > 8 is false), while
  // the fifth (10 > 8) doubles the table first.
  if (2ull * (static_cast<unsigned long long>(_Count) + 1) > _Mask + 1) {
    Grow();
    // The mask has changed, so the slot found before growing no longer applies.
    slot = SlotOf(iKey);
    while (_Slots[slot])
      slot = (slot + 1) & _Mask;
  }
  _Slots[slot] = iKey;
  ++_Count;
  return 1;
}

void* ZYMHashTable::Locate(void* iKey) const {
  if (!iKey)
    return nullptr;
  for (unsigned long long slot = SlotOf(iKey); void* stored = _Slots[slot];
       slot = (slot + 1) & _Mask)
    if (_Compare(stored, iKey) == 0)
      return stored;
  return nullptr;
}

void ZYMHashTable::Grow() {
  unsigned long long count = 2 * (_Mask + 1);
  // Allocated before any member changes, so a failure leaves the table as it was.
  void** slots = AllocateSlots(count);
  void** old = _Slots;
  unsigned long long oldCount = _Mask + 1;
  _Slots = slots;
  _Mask = count - 1;
  for (unsigned long long i = 0; i < oldCount; ++i)
    if (void* key = old[i]) {
      unsigned long long slot = SlotOf(key);
      while (_Slots[slot])
        slot = (slot + 1) & _Mask;
      _Slots[slot] = key;
    }
  std::free(old);
}
