// Sorting the feature list with a caller's comparison, in normal and in verification mode.
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

// The comparison orders by feature id divided by gKeyDivisor (nulls first), so that a divisor
// above 1 makes neighbouring features equivalent.
int gKeyDivisor = 1;
long gComparisons = 0;

int Key(const Feature_var* iElement) {
  return *iElement ? (*iElement)->GetFeatureId() / gKeyDivisor : -1;
}

int CompareByKey(Feature_var* iLeft, Feature_var* iRight) {
  ++gComparisons;
  int left = Key(iLeft), right = Key(iRight);
  return left < right ? -1 : (left > right ? 1 : 0);
}

int QsortTrampoline(const void* iLeft, const void* iRight) {
  return CompareByKey(static_cast<Feature_var*>(const_cast<void*>(iLeft)),
                      static_cast<Feature_var*>(const_cast<void*>(iRight)));
}

class FeatureListSortTest : public FeaturePoolTest, public ::testing::WithParamInterface<bool> {
protected:
  FeatureListSortTest() : FeaturePoolTest(40), _Mode(GetParam()) {
    gKeyDivisor = 1;
    gComparisons = 0;
  }
  bool Verifying() const { return GetParam(); }

  // Ids 0..n-1 in a fixed shuffled order, with `iNulls` nulls spread among them.
  static Ids Shuffled(int iCount, int iNulls = 0) {
    Ids ids;
    for (int i = 0; i < iCount; ++i)
      ids.push_back(i);
    for (int i = 0; i < iNulls; ++i)
      ids.push_back(kNull);
    std::mt19937 random(12345u + static_cast<unsigned>(iCount));
    std::shuffle(ids.begin(), ids.end(), random);
    return ids;
  }
  // Pool indices of the list in the order the C library's qsort gives with CompareByKey.
  Ids QsortOrder(const TestList& iList) const {
    std::vector<IUnknown*> bits;
    for (int i = 0; i < iList.Size(); ++i)
      bits.push_back(iList.SlotBits(i));
    std::qsort(bits.data(), bits.size(), sizeof(IUnknown*), &QsortTrampoline);
    gComparisons = 0;
    Ids ids;
    for (IUnknown* bit : bits)
      ids.push_back(Pool.IndexOf(bit));
    return ids;
  }
  static ZYMOmRuntimeObserve::SortCheckStats Stats() {
    return ZYMOmRuntimeObserve::GetSortCheckStats();
  }

private:
  ScopedSortCheck _Mode;
};

TEST_P(FeatureListSortTest, ShortListsAreLeftAloneButTheModeIsAsked) {
  int calls = 0;
  for (const Ids& ids : {Ids{}, Ids{0}, Ids{kNull}}) {
    SCOPED_TRACE(::testing::PrintToString(ids));
    TestList list = MakeList(Pool, ids);
    std::vector<CallCounts> counts = Pool.Snapshot();
    list.QuickSort(&CompareByKey);
    ++calls;
    EXPECT_EQ(gComparisons, 0);
    EXPECT_TRUE(Holds(Pool, list, ids));
    EXPECT_EQ(Pool.Snapshot(), counts);
    EXPECT_EQ(Stats().Questions, calls);
    EXPECT_EQ(Stats().VerdictsTrue + Stats().VerdictsFalse, 0);
  }
}

TEST_P(FeatureListSortTest, DistinctFeaturesEndAscendingWithCountsUnchanged) {
  for (int n : {2, 3, 9, 40}) {
    for (int nulls : {0, 2}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", nulls " + std::to_string(nulls));
      ZYMOmRuntimeObserve::ResetSortCheckStats();
      Ids ids = Shuffled(n, nulls);
      TestList list = MakeList(Pool, ids);
      int capacity = list.Capacity();
      std::vector<CallCounts> counts = Pool.Snapshot();
      list.QuickSort(&CompareByKey);
      Ids sorted = ids;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_TRUE(Holds(Pool, list, sorted)); // nulls (-1) first, then ascending ids
      EXPECT_EQ(list.Capacity(), capacity);
      EXPECT_EQ(Pool.Snapshot(), counts) << "sorting made reference calls";
      EXPECT_GT(gComparisons, 0);
      EXPECT_EQ(Stats().Questions, 1);
      EXPECT_EQ(Stats().VerdictsTrue, Verifying() ? 1 : 0);
      EXPECT_EQ(Stats().VerdictsFalse, 0);
      EXPECT_TRUE(CountsMatch(Pool, {&list}));
    }
  }
}

TEST_P(FeatureListSortTest, EquivalentElementsKeepTheSameElements) {
  gKeyDivisor = 4; // ids 0..3 are equivalent, 4..7 too, and so on
  Ids ids = Shuffled(40, 3);
  ids.insert(ids.end(), {5, 5, 0}); // repeated objects as well
  TestList list = MakeList(Pool, ids);
  Ids expected = Verifying() ? QsortOrder(list) : Ids{};
  std::vector<CallCounts> counts = Pool.Snapshot();
  list.QuickSort(&CompareByKey);
  Ids result = Contents(Pool, list);
  Ids sortedResult = result, sortedIds = ids;
  std::sort(sortedResult.begin(), sortedResult.end());
  std::sort(sortedIds.begin(), sortedIds.end());
  EXPECT_EQ(sortedResult, sortedIds) << "the sort lost or duplicated elements";
  for (size_t i = 1; i < result.size(); ++i) {
    int previous = result[i - 1] < 0 ? -1 : result[i - 1] / 4;
    int current = result[i] < 0 ? -1 : result[i] / 4;
    EXPECT_LE(previous, current) << "out of order at position " << i + 1;
  }
  if (Verifying()) { // the list keeps qsort's order, whatever the verdict
    EXPECT_EQ(result, expected);
    EXPECT_EQ(Stats().VerdictsTrue + Stats().VerdictsFalse, 1);
  }
  EXPECT_EQ(Pool.Snapshot(), counts);
  EXPECT_TRUE(list.Invariants());
}

TEST_P(FeatureListSortTest, ModeIsAskedAtEveryCall) {
  TestList list = MakeList(Pool, Shuffled(5));
  list.QuickSort(&CompareByKey);
  ZYMOmRuntimeObserve::SetSortCheck(!Verifying());
  list.QuickSort(&CompareByKey); // already sorted: the verdict is true if one is asked for
  ZYMOmRuntimeObserve::SetSortCheck(Verifying());
  TestList empty;
  empty.QuickSort(&CompareByKey);
  EXPECT_EQ(Stats().Questions, 3);
  EXPECT_EQ(Stats().VerdictsTrue, 1);
  EXPECT_EQ(Stats().VerdictsFalse, 0);
  EXPECT_TRUE(Holds(Pool, list, {0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Modes, FeatureListSortTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& iInfo) {
                           return iInfo.param ? std::string("Verification") : std::string("Normal");
                         });

} // namespace
