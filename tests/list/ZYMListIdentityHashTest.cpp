// The hashing of identities: what the duplicate set's table is handed for an identity, and the
// seed both of the list's sets take once per process.
#include "ZYMListIdentityHash.h"

#include "ZYMHashTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using zym_list::DuplicateSetHash;
using zym_list::ProcessSeed;

void* Key(std::uint64_t iBits) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(iBits));
}

// Strict avalanche: flipping any one bit of an identity, whichever, flips each of the 32 bits
// handed to the set for about half the identities. A hash that drops bits, as one taking the low
// or the high half of the address does, leaves some of its cells at 0.
TEST(DuplicateSetHashTest, EveryBitOfTheIdentityReachesEveryBitHandedToTheSet) {
  constexpr int kKeys = 1024;
  // Eight standard deviations of a fair coin over kKeys tries on either side of one half.
  constexpr double kLowest = 0.375, kHighest = 0.625;
  std::mt19937_64 random(26u);
  for (int in = 0; in < 64; ++in) {
    int flips[32] = {};
    for (int k = 0; k < kKeys; ++k) {
      const std::uint64_t bits = random();
      const unsigned int changed =
          DuplicateSetHash(Key(bits)) ^ DuplicateSetHash(Key(bits ^ (std::uint64_t{1} << in)));
      for (int out = 0; out < 32; ++out)
        flips[out] += (changed >> out) & 1u;
    }
    for (int out = 0; out < 32; ++out) {
      const double share = static_cast<double>(flips[out]) / kKeys;
      EXPECT_TRUE(share >= kLowest && share <= kHighest)
          << "identity bit " << in << " flips bit " << out << " for " << share << " of the keys";
    }
  }
}

// Counts the set's comparisons: each is one occupied slot that a search crossed.
long gComparisons = 0;
int CountedSamePointer(void* iLeft, void* iRight) {
  ++gComparisons;
  return iLeft == iRight ? 0 : 1;
}

// Objects of one size lie at one stride. Under the hash the set is handed, no stride makes a
// search of the set cross more than a few occupied slots: 4 GiB apart, identities that share
// their low 32 bits included.
TEST(DuplicateSetHashTest, NoStrideLengthensTheSetsSearches) {
  constexpr int kKeys = 16384;
  constexpr double kMeanComparisonLimit = 1.0;
  for (std::uint64_t stride :
       {std::uint64_t{16}, std::uint64_t{64}, std::uint64_t{4096}, std::uint64_t{1} << 20,
        std::uint64_t{1} << 32, std::uint64_t{1} << 36, (std::uint64_t{1} << 32) + 64}) {
    SCOPED_TRACE("stride " + std::to_string(stride));
    std::vector<void*> keys;
    for (int i = 0; i < kKeys; ++i)
      keys.push_back(Key(0x10000 + static_cast<std::uint64_t>(i) * stride));
    ZYMHashTable set(&DuplicateSetHash, &CountedSamePointer, kKeys);
    gComparisons = 0;
    for (void* key : keys)
      ASSERT_EQ(set.Insert(key), 1);
    EXPECT_LE(static_cast<double>(gComparisons) / kKeys, kMeanComparisonLimit) << "new keys";
    gComparisons = 0;
    for (void* key : keys)
      ASSERT_EQ(set.Insert(key), 0);
    EXPECT_LE(static_cast<double>(gComparisons) / kKeys, 1 + kMeanComparisonLimit)
        << "keys present";
  }
}

// The seed is taken once: every thread, from the first call on, answers the one value, and so
// do the hashes made under it, when the threads make their first calls at the same time too.
TEST(ProcessSeedTest, IsTakenOnceForEveryThread) {
  constexpr int kThreads = 8;
  std::vector<std::uint64_t> seeds(kThreads);
  std::vector<unsigned int> hashes(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seeds, &hashes, &waiting, t] {
      // All started before any asks: they race for the first call.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      seeds[static_cast<std::size_t>(t)] = ProcessSeed();
      hashes[static_cast<std::size_t>(t)] = DuplicateSetHash(Key(0x7f0000001000ull));
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seeds[static_cast<std::size_t>(t)], ProcessSeed()) << "thread " << t;
    EXPECT_EQ(hashes[static_cast<std::size_t>(t)], DuplicateSetHash(Key(0x7f0000001000ull)));
  }
}

void SetVariableOnce(const char* iName, const std::string& iValue) {
  if (std::getenv(iName))
    return;
#if defined(_WIN32)
  _putenv_s(iName, iValue.c_str());
#else
  setenv(iName, iValue.c_str(), 0);
#endif
}

// A fresh process takes a seed of its own, and the duplicate set's hashes follow it: addresses
// chosen in one run of a program against the seed it had are no longer chosen against the next
// run's.
TEST(ProcessSeedDeathTest, DiffersFromProcessToProcess) {
#if defined(ZYM_TESTS_UNDER_USER_EMULATION)
  GTEST_SKIP() << "under user-mode emulation the program cannot start itself again";
#endif
  // The child process runs this test anew from its start: it finds the parent's values set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* Variable; // where the parent leaves its value for the child
    std::uint64_t (*Value)();
    const char* What;
  } cases[] = {
      {"ZYM_TEST_PARENT_SEED", [] { return ProcessSeed(); }, "seed"},
      {"ZYM_TEST_PARENT_DUPLICATE_SET_HASH",
       [] { return std::uint64_t{DuplicateSetHash(Key(0x7f0000001000ull))}; },
       "duplicate set's hash of one identity"},
  };
  for (const auto& c : cases) {
    SetVariableOnce(c.Variable, std::to_string(c.Value()));
    EXPECT_EXIT(std::exit(std::to_string(c.Value()) == std::getenv(c.Variable) ? 1 : 0),
                ::testing::ExitedWithCode(0), "")
        << "the child took the parent's " << c.What;
  }
}

} // namespace
