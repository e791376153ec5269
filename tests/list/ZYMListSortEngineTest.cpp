// The list's sort engine alone, on plain arrays of pointer cells: it makes the comparisons
// std::sort makes, in the same order, and so ends in the same order, ties included.
#include "ZYMListSortEngine.h"
#include "ZYMSortInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zym_test;

namespace {

// A cell points at one of these; the order is by key divided by the divisor, so that a divisor
// above 1 makes neighbouring objects equivalent.
struct Object {
  int Key;
};
using Cell = const Object*;
using Pairs = std::vector<std::pair<Cell, Cell>>;

struct ByKey {
  int Divisor;
  Pairs* Calls;
  bool operator()(const Cell* iLeft, const Cell* iRight) const {
    Calls->emplace_back(*iLeft, *iRight);
    return (*iLeft)->Key / Divisor < (*iRight)->Key / Divisor;
  }
};

// Many arrays of every size around the insertion threshold and the heap fallback's reach, with
// repeated objects and equivalent keys. Past 40 the first array of each size drives the
// partitions to the depth limit, twice the floor of log2(n); 64, 95, 512 and 767 lie where n is
// in [2^k, 1.5 * 2^k), whose floor comes out one short if the halving stops at 2.
TEST(ListSortEngineTest, SameOrderAndComparisonsAsTheStandardSort) {
  std::vector<int> sizes;
  for (int n = 0; n <= 40; ++n)
    sizes.push_back(n);
  sizes.insert(sizes.end(), {64, 95, 100, 512, 767, 1000});
  std::vector<Object> objects(1000);
  for (int i = 0; i < 1000; ++i)
    objects[static_cast<std::size_t>(i)].Key = i;
  std::mt19937 random(2024u);
  for (int n : sizes) {
    for (int trial = 0; trial < (n <= 40 ? 24 : 8); ++trial) {
      static const int kDivisors[] = {1, 3, 40, 1000000}; // from distinct keys to one key
      const int divisor = kDivisors[trial % 4];
      SCOPED_TRACE("n " + std::to_string(n) + ", trial " + std::to_string(trial));
      std::vector<int> ranks;
      if (n > 40 && trial == 0) {
        ranks = PivotKiller(n);
      } else {
        for (int i = 0; i < n; ++i) // distinct objects, or drawn with repetition
          ranks.push_back(trial % 8 >= 4 ? static_cast<int>(random() % (n / 3 + 1))
                                         : static_cast<int>(random() % 1000));
      }
      std::vector<Cell> cells;
      for (int rank : ranks)
        cells.push_back(&objects[static_cast<std::size_t>(rank)]);

      Pairs expectedPairs, pairs;
      std::vector<Cell> expected = cells;
      std::sort(expected.begin(), expected.end(), [&](Cell iLeft, Cell iRight) {
        return ByKey{divisor, &expectedPairs}(&iLeft, &iRight);
      });
      zym_sort::BoundedSort(cells.data(), n, ByKey{divisor, &pairs});
      EXPECT_EQ(cells, expected);
      EXPECT_TRUE(pairs == expectedPairs) << "the comparisons differ from std::sort's";
    }
  }
}

// The stable merge sort with an order that throws at its k-th call, for every k: the exception
// passes with the cells a permutation of what they held, whether it comes from an insertion
// run or from a merge.
TEST(ListSortEngineTest, MergeSortLeavesAPermutationWhereverTheOrderThrows) {
  struct Thrown {};
  std::vector<Object> objects(64);
  for (int i = 0; i < 64; ++i)
    objects[static_cast<std::size_t>(i)].Key = (i * 37) % 64;
  for (int n : {2, 7, 12, 13, 25, 64}) {
    std::vector<Cell> original;
    for (int i = 0; i < n; ++i) // repeated objects too
      original.push_back(&objects[static_cast<std::size_t>((i * 5) % (n - n / 4))]);
    std::vector<Cell> sortedOriginal = original;
    std::sort(sortedOriginal.begin(), sortedOriginal.end());
    long calls = 0, throwAt = 0;
    auto less = [&](const Cell* iLeft, const Cell* iRight) {
      if (++calls == throwAt)
        throw Thrown{};
      return (*iLeft)->Key / 3 < (*iRight)->Key / 3;
    };
    std::vector<Cell> buffer(static_cast<std::size_t>(n / 2));
    std::vector<Cell> cells = original, stable = original;
    zym_sort::MergeSort(cells.data(), n, buffer.data(), less);
    std::stable_sort(stable.begin(), stable.end(),
                     [](Cell iLeft, Cell iRight) { return iLeft->Key / 3 < iRight->Key / 3; });
    EXPECT_EQ(cells, stable) << "n " << n << ": not the stable order";
    const long total = calls;
    ASSERT_GE(total, n - 1);
    for (throwAt = 1; throwAt <= total; ++throwAt) {
      SCOPED_TRACE("n " + std::to_string(n) + ", throw at call " + std::to_string(throwAt));
      cells = original;
      calls = 0;
      EXPECT_THROW(zym_sort::MergeSort(cells.data(), n, buffer.data(), less), Thrown);
      std::sort(cells.begin(), cells.end());
      EXPECT_EQ(cells, sortedOriginal) << "not a permutation";
    }
  }
}

} // namespace
