// What the runtime's pointer set, the duplicate removal's set, allocates: one block of slots
// presized for the keys it is told of, and one twice as large whenever a key would fill more
// than half of the slots.
#include "ZYMAllocationWatch.h"

#include "ZYMHashTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

unsigned int LowBits(void* iKey) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(iKey));
}
int SamePointer(void* iLeft, void* iRight) {
  return iLeft == iRight ? 0 : 1;
}

struct Filling {
  int Presize;
  int Keys;                  // distinct keys inserted
  std::vector<size_t> Slots; // slot count of each block allocated, in order
};

TEST(HashTableAllocationTest, PresizedBlockAndOneDoubledBlockPerHalfFilled) {
  const Filling fillings[] = {
      {0, 4, {8}},          // the smallest set, half full
      {0, 5, {8, 16}},      // a load of 5/8 is past one half
      {0, 9, {8, 16, 32}},  // 9/16
      {3, 3, {8}},          // presized below the smallest
      {1000, 1024, {2048}}, // room for up to half of the slots
      {1000, 1025, {2048, 4096}},
      {4096, 4096, {8192}}, // presized for exactly its keys
      {4097, 4097, {16384}},
      {5000, 5000, {16384}},
  };
  for (const Filling& filling : fillings) {
    SCOPED_TRACE("presized for " + std::to_string(filling.Presize) + ", " +
                 std::to_string(filling.Keys) + " keys");
    std::vector<void*> keys;
    for (int i = 0; i < filling.Keys; ++i)
      keys.push_back(reinterpret_cast<void*>(std::uintptr_t{0x10000} + std::uintptr_t(i) * 64));
    {
      zym_alloc::Watch watch;
      {
        ZYMHashTable set(&LowBits, &SamePointer, filling.Presize);
        for (void* key : keys)
          ASSERT_EQ(set.Insert(key), 1);
        ASSERT_EQ(set.Size(), filling.Keys);
      }
      EXPECT_EQ(zym_alloc::LiveBlocks(), 0) << "a block outlived the set";
    }
    ASSERT_EQ(zym_alloc::Allocations(), static_cast<int>(filling.Slots.size()));
    for (size_t i = 0; i < filling.Slots.size(); ++i)
      EXPECT_EQ(zym_alloc::BytesRequested(static_cast<int>(i)), filling.Slots[i] * sizeof(void*))
          << "block " << i;
  }
}

} // namespace
