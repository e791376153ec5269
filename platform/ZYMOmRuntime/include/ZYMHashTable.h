// A set of pointer keys with caller-given hashing and equality.
#pragma once

#include "ZYMOmRuntimeExport.h"

/// Open addressing with linear probing. The caller's 32-bit hash is mixed by a
/// full-avalanche finalizer before it picks a slot, so hashes that differ only in their high
/// bits (aligned pointers) spread well. The set owns nothing its keys point at.
///
/// Invariants: `_Slots` has `_Mask + 1` entries, a power of two; `_Count` non-null keys are
/// stored in them, at most half of the slots; a null key, which cannot be stored in a slot,
/// is recorded by `_HasNull`.
class ZYM_OMRUNTIME_API ZYMHashTable {
public:
  typedef unsigned int (*HashFunction)(void* iKey);
  /// Answers 0 when the two keys are equal.
  typedef int (*CompareFunction)(void* iLeft, void* iRight);

  /// An empty set presized for `iSize` keys.
  ZYMHashTable(HashFunction iHash, CompareFunction iCompare, int iSize);
  ~ZYMHashTable();
  ZYMHashTable(const ZYMHashTable&) = delete;
  ZYMHashTable& operator=(const ZYMHashTable&) = delete;

  /// Adds the key; answers 0 when an equal key is already present, 1 when it was added.
  int Insert(void* iKey);
  /// The stored key equal to `iKey`, or null.
  void* Locate(void* iKey) const;
  /// Number of keys stored.
  int Size() const { return _Count + (_HasNull ? 1 : 0); }

private:
  unsigned long long SlotOf(void* iKey) const;
  void Grow();

  HashFunction _Hash;
  CompareFunction _Compare;
  void** _Slots;            // null entries are free
  unsigned long long _Mask; // slot count minus one
  int _Count;               // non-null keys stored
  bool _HasNull;
};
