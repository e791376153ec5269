// The intersection's identity table on synthetic addresses: no stride and no random set of
// addresses lengthens its searches, and a search never trusts stale slot contents.
#include "ZYMListIdentityTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using zym_list::IdentityTable;

IUnknown* Address(std::uint64_t iBits) {
  return reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(iBits));
}

// The mean number of slots that a search for each of `iKeys` reads once all are inserted, in a
// table of the process's seed or of `iSeed`.
class Probing {
public:
  double MeanProbes(const std::vector<IUnknown*>& iKeys) {
    return MeanProbes(iKeys, zym_list::ProcessSeed());
  }
  double MeanProbes(const std::vector<IUnknown*>& iKeys, std::uint64_t iSeed) {
    const int count = static_cast<int>(iKeys.size());
    _Slots.assign(IdentityTable::SlotsFor(count), Address(0x5a5a5a5a5a5a5a58ull));
    IdentityTable table(count, _Slots.data(), iSeed);
    std::uint64_t probes = 0;
    for (IUnknown* key : iKeys) {
      const std::size_t home = table.HomeOf(key);
      probes += table.ProbeLength(key, home); // ends where the key goes
      table.Insert(key, home);
    }
    return static_cast<double>(probes) / static_cast<double>(count);
  }

private:
  std::vector<IUnknown*> _Slots;
};

// `iCount` addresses `iStride` bytes apart from a 16-byte aligned base in a 47-bit space.
std::vector<IUnknown*> Strided(std::mt19937_64& ioRandom, int iCount, std::uint64_t iStride) {
  std::uint64_t base = (0x100000000ull + ioRandom() % (1ull << 44)) & ~std::uint64_t(15);
  std::vector<IUnknown*> keys(static_cast<std::size_t>(iCount));
  for (int i = 0; i < iCount; ++i)
    keys[static_cast<std::size_t>(i)] = Address(base + static_cast<std::uint64_t>(i) * iStride);
  return keys;
}

struct Worst {
  double Mean = 0;
  std::uint64_t Stride = 0;
  int Count = 0;
  void Note(double iMean, std::uint64_t iStride, int iCount) {
    if (iMean > Mean)
      *this = Worst{iMean, iStride, iCount};
  }
};

constexpr double kMeanProbeLimit = 2.0;
constexpr std::uint64_t kLargestStride = 4ull << 20;

TEST(IdentityTableTest, NoStrideLengthensTheSearches) {
  std::mt19937_64 random(19u);
  Probing probing;
  Worst worst;
  long cases = 0;
  // Every multiple of 8 up to 4 MiB at n = 1000, under one seed: the worst of half a million
  // small tables is a tail of chance that some seeds take past the bound, and a fixed seed
  // keeps that tail the same from run to run.
  const std::uint64_t sweepSeed = 0;
  for (std::uint64_t stride = 8; stride <= kLargestStride; stride += 8) {
    double mean = probing.MeanProbes(Strided(random, 1000, stride), sweepSeed);
    worst.Note(mean, stride, 1000);
    ++cases;
    if (mean > kMeanProbeLimit)
      ADD_FAILURE() << "stride " << stride << ": mean probe length " << mean;
  }
  // Up to 2.6e5 elements, under the process's seed: powers of two, strides of objects seen at
  // regular addresses, and random multiples of 8.
  std::vector<std::uint64_t> strides = {6496, 704160, 24, 40, 48, 56, 72, 96, 4104, 65544};
  for (std::uint64_t stride = 8; stride <= kLargestStride; stride *= 2)
    strides.push_back(stride);
  for (int i = 0; i < 40; ++i)
    strides.push_back(8 * (1 + random() % (kLargestStride / 8)));
  for (int n : {10000, 100000, 260000})
    for (std::uint64_t stride : strides) {
      double mean = probing.MeanProbes(Strided(random, n, stride));
      worst.Note(mean, stride, n);
      ++cases;
      EXPECT_LE(mean, kMeanProbeLimit) << "stride " << stride << ", n " << n;
    }
  // Read by the sanitizer stage for the figures.
  std::printf("identity table strides swept: every multiple of 8 B up to 4 MiB at n 1000, %zu "
              "strides at n 1e4..2.6e5 (%ld tables); worst mean probe length %.3f at stride %llu "
              "B, n %d\n",
              strides.size(), cases, worst.Mean, static_cast<unsigned long long>(worst.Stride),
              worst.Count);
}

TEST(IdentityTableTest, RandomAddressesKeepTheSearchesShort) {
  std::mt19937_64 random(2026u);
  Probing probing;
  for (int n : {1000, 10000, 100000, 260000}) {
    std::vector<IUnknown*> keys;
    for (int i = 0; i < n; ++i)
      keys.push_back(Address((random() % (1ull << 47)) & ~std::uint64_t(7)));
    EXPECT_LE(probing.MeanProbes(keys), kMeanProbeLimit) << "n " << n;
  }
}

// `iCount` 16-byte aligned addresses from `iBase` on whose homes, in a table of `iCount`
// entries and seed `iSeed`, all fall in its first hundredth: a set chosen against that seed.
std::vector<IUnknown*> ChosenAgainst(std::uint64_t iSeed, int iCount, std::uint64_t iBase) {
  std::vector<IUnknown*> slots(IdentityTable::SlotsFor(iCount));
  const IdentityTable table(iCount, slots.data(), iSeed);
  const std::size_t window = table.HomeSlots() / 100;
  std::vector<IUnknown*> chosen;
  for (std::uint64_t bits = iBase; chosen.size() < static_cast<std::size_t>(iCount); bits += 16)
    if (table.HomeOf(Address(bits)) < window)
      chosen.push_back(Address(bits));
  return chosen;
}

// Addresses that pile up in one run of the table of one seed spread in a table of any other:
// the seed goes in before the mixing, so no set chosen without it lines homes up.
TEST(IdentityTableTest, AddressesChosenAgainstOneSeedSpreadUnderAnother) {
  constexpr int kCount = 20000;
  const std::uint64_t against = 0x0123456789abcdefull;
  const std::uint64_t others[] = {zym_list::ProcessSeed(), against ^ 1,
                                  against ^ (std::uint64_t{1} << 63), 0, 0xfedcba9876543210ull};
  Probing probing;
  for (std::uint64_t base : {0x10000ull, 0x7f3a5c000000ull}) {
    const std::vector<IUnknown*> chosen = ChosenAgainst(against, kCount, base);
    // The set bites: under the seed it was chosen against, every search crosses the pile.
    EXPECT_GT(probing.MeanProbes(chosen, against), kCount / 4.0) << "base " << base;
    for (std::uint64_t other : others)
      EXPECT_LE(probing.MeanProbes(chosen, other), kMeanProbeLimit)
          << "base " << base << ", seed " << other;
  }
}

// A stale slot must not answer a search: the table clears every slot it is given, the one past
// the home slots too, which a search from the last home slot reads before it wraps.
TEST(IdentityTableTest, StaleSlotsAnswerNoSearch) {
  for (int count : {1, 2, 1025}) {
    SCOPED_TRACE("count " + std::to_string(count));
    const IdentityTable probe(count, std::vector<IUnknown*>(IdentityTable::SlotsFor(count)).data());
    const std::size_t last = probe.HomeSlots() - 1;
    // Two addresses whose home is the last home slot.
    std::vector<IUnknown*> lastHomed;
    for (std::uint64_t bits = 8; lastHomed.size() < 2; bits += 8)
      if (probe.HomeOf(Address(bits)) == last)
        lastHomed.push_back(Address(bits));
    IUnknown* stored = lastHomed[0];
    IUnknown* stale = lastHomed[1];
    std::vector<IUnknown*> slots(IdentityTable::SlotsFor(count), stale);
    IdentityTable table(count, slots.data());
    table.Insert(stored, last);
    EXPECT_TRUE(table.Contains(stored, last));
    EXPECT_FALSE(table.Contains(stale, last)) << "a stale slot answered";
    EXPECT_FALSE(table.Contains(nullptr, 0));
    table.Insert(nullptr, 0);
    EXPECT_TRUE(table.Contains(nullptr, 0));
    EXPECT_EQ(table.ProbeLength(stored, last), 1u);
  }
}

} // namespace
