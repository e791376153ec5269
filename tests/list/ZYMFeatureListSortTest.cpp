// Sorting the feature list with a caller's comparison, in normal and in verification mode.
#include "ZYMSortInputs.h"
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

// The comparison orders by feature id divided by gKeyDivisor (nulls first), so that a divisor
// above 1 makes neighbouring features equivalent.
int gKeyDivisor = 1;
long gComparisons = 0;
// When set, every comparison appends the pointers it compared.
std::vector<std::pair<IUnknown*, IUnknown*>>* gPairs = nullptr;

int Key(const Feature_var* iElement) {
  return *iElement ? (*iElement)->GetFeatureId() / gKeyDivisor : -1;
}

int CompareByKey(Feature_var* iLeft, Feature_var* iRight) {
  ++gComparisons;
  if (gPairs)
    gPairs->emplace_back(iLeft->GetIUnknown(), iRight->GetIUnknown());
  int left = Key(iLeft), right = Key(iRight);
  return left < right ? -1 : (left > right ? 1 : 0);
}

using Bits = std::vector<IUnknown*>;

// The bits in the stable order of CompareByKey: the one order a stable sort gives.
Bits StablySorted(Bits iBits) {
  std::stable_sort(iBits.begin(), iBits.end(), [](IUnknown* iLeft, IUnknown* iRight) {
    return CompareByKey(reinterpret_cast<Feature_var*>(&iLeft),
                        reinterpret_cast<Feature_var*>(&iRight)) < 0;
  });
  return iBits;
}

// The pointer bits of the list's elements, read from the slots without any call.
Bits BitsOf(const TestList& iList) {
  Bits bits;
  for (int i = 0; i < iList.RawSize(); ++i)
    bits.push_back(iList.SlotBits(i));
  return bits;
}

// A pool of counting features, and sort verification on for the parameter true.
class SortModeTest : public FeaturePoolTest, public ::testing::WithParamInterface<bool> {
protected:
  explicit SortModeTest(int iPoolSize) : FeaturePoolTest(iPoolSize), _Mode(GetParam()) {
    gKeyDivisor = 1;
    gComparisons = 0;
  }
  bool Verifying() const { return GetParam(); }

private:
  ScopedSortCheck _Mode;
};

class FeatureListSortTest : public SortModeTest {
protected:
  FeatureListSortTest() : SortModeTest(40) {}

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
  // Pool indices of the list in the stable order of CompareByKey.
  Ids StableOrder(const TestList& iList) const {
    Bits bits = StablySorted(BitsOf(iList));
    gComparisons = 0;
    Ids ids;
    for (IUnknown* bit : bits)
      ids.push_back(Pool.IndexOf(bit));
    return ids;
  }
  static ZYMOmRuntimeObserve::SortCheckStats Stats() {
    return ZYMOmRuntimeObserve::GetSortCheckStats();
  }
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
  Ids expected = Verifying() ? StableOrder(list) : Ids{};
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
  if (Verifying()) { // the list keeps the stable order, whatever the verdict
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

std::string ModeName(const ::testing::TestParamInfo<bool>& iInfo) {
  return iInfo.param ? std::string("Verification") : std::string("Normal");
}

INSTANTIATE_TEST_SUITE_P(Modes, FeatureListSortTest, ::testing::Values(false, true), &ModeName);

// --- The order against the standard library's sorts ---------------------------------------

using Pairs = std::vector<std::pair<IUnknown*, IUnknown*>>;

// Many lists of every size around the insertion threshold and the heap fallback's reach, with
// nulls, repeated objects and equivalent keys, sorted in verification mode.
class FeatureListSortOrderTest : public SortModeTest {
protected:
  FeatureListSortOrderTest() : SortModeTest(1000) {}
  ~FeatureListSortOrderTest() override { gPairs = nullptr; }

  // `iCount` pool indices: distinct ones, or drawn with repetition; about one in eight null.
  Ids RandomIds(std::mt19937& ioRandom, int iCount, bool iRepeated) {
    Ids ids(static_cast<size_t>(Pool.Size()));
    for (int i = 0; i < Pool.Size(); ++i)
      ids[static_cast<size_t>(i)] = i;
    std::shuffle(ids.begin(), ids.end(), ioRandom);
    ids.resize(static_cast<size_t>(iCount));
    for (int& id : ids) {
      if (iRepeated)
        id = static_cast<int>(ioRandom() % static_cast<unsigned>(iCount / 3 + 1));
      if (ioRandom() % 8 == 0)
        id = kNull;
    }
    return ids;
  }
};

TEST_P(FeatureListSortOrderTest, SameOrderAndComparisonsAsTheLibrarySorts) {
  std::vector<int> sizes;
  for (int n = 0; n <= 40; ++n)
    sizes.push_back(n);
  sizes.insert(sizes.end(), {100, 1000});
  std::mt19937 random(2024u);
  long verdictsFalse = 0;
  for (int n : sizes) {
    for (int trial = 0; trial < (n <= 40 ? 24 : 8); ++trial) {
      static const int kDivisors[] = {1, 3, 40, 1000000}; // from distinct keys to one key
      gKeyDivisor = kDivisors[trial % 4];
      Ids ids = n >= 100 && trial == 0 ? PivotKiller(n) : RandomIds(random, n, trial % 8 >= 4);
      SCOPED_TRACE("n " + std::to_string(n) + ", trial " + std::to_string(trial));
      TestList list = MakeList(Pool, ids);
      Bits before = BitsOf(list);

      // The library sorts on copies: a stable sort of the bits, std::sort on smart pointers,
      // whose comparisons the list's generic sort makes too, in their order.
      Pairs expectedPairs, pairs;
      Bits stable = StablySorted(before);
      gPairs = &expectedPairs;
      std::vector<Feature_var> reference;
      for (int i = 1; i <= list.Size(); ++i)
        reference.push_back(list[i]);
      std::sort(reference.begin(), reference.end(),
                [](const Feature_var& iLeft, const Feature_var& iRight) {
                  return CompareByKey(const_cast<Feature_var*>(&iLeft),
                                      const_cast<Feature_var*>(&iRight)) < 0;
                });
      Bits sorted;
      for (const Feature_var& element : reference)
        sorted.push_back(element.GetIUnknown());
      reference.clear();

      std::vector<CallCounts> counts = Pool.Snapshot();
      ZYMOmRuntimeObserve::ResetSortCheckStats();
      gPairs = &pairs;
      list.QuickSort(&CompareByKey);
      gPairs = nullptr;
      EXPECT_EQ(BitsOf(list), Verifying() ? stable : sorted);
      // In verification mode the check sort's comparisons come last.
      bool samePairs = pairs.size() >= expectedPairs.size() &&
                       std::equal(expectedPairs.begin(), expectedPairs.end(),
                                  pairs.end() - static_cast<std::ptrdiff_t>(expectedPairs.size()));
      EXPECT_TRUE(samePairs) << "the comparisons differ from the standard library sort's";
      if (!Verifying() || n < 2) {
        EXPECT_EQ(pairs.size(), expectedPairs.size());
      }
      EXPECT_EQ(Pool.Snapshot(), counts);
      EXPECT_TRUE(list.Invariants());
      ZYMOmRuntimeObserve::SortCheckStats stats = ZYMOmRuntimeObserve::GetSortCheckStats();
      EXPECT_EQ(stats.Questions, 1);
      bool verdictGiven = Verifying() && n > 1;
      EXPECT_EQ(stats.VerdictsTrue, verdictGiven && stable == sorted ? 1 : 0);
      EXPECT_EQ(stats.VerdictsFalse, verdictGiven && stable != sorted ? 1 : 0);
      verdictsFalse += stats.VerdictsFalse;
    }
  }
  if (Verifying()) {
    EXPECT_GT(verdictsFalse, 0) << "no input where the two sorts order ties differently";
  }
}

// Normal mode is the sort engine with the caller's comparison: ZYMListSortEngineTest checks its
// order and comparisons on plain cells.
INSTANTIATE_TEST_SUITE_P(Modes, FeatureListSortOrderTest, ::testing::Values(true), &ModeName);

// --- Comparisons that break the contract ---------------------------------------------------

struct ComparisonThrew {
  long Call;
};
struct RunawaySort {};

// Where the arguments of each call were, and what the list held when the first call without
// a slot of the list came (the check sort of verification mode starting: the list's own sort
// compares a slot with a slot, a held element or a cell of its merge buffer).
struct CallRecord {
  std::uintptr_t Slots = 0, SlotsEnd = 0, StackTop = 0;
  long Calls = 0, ThrowAt = 0, Limit = 0;
  std::uintptr_t WorkingLowest = UINTPTR_MAX, WorkingHighest = 0;
  bool WorkingSeen = false, CopySeen = false, SlotAfterCopy = false, ThrewInCheckSort = false;
  Bits BeforeCheckSort;
  const TestList* List = nullptr;
};
CallRecord gRecord;
int (*gAnswer)(Feature_var*, Feature_var*) = nullptr;
std::mt19937 gRandom;

int AlwaysLess(Feature_var*, Feature_var*) {
  return -1;
}
int AlwaysGreater(Feature_var*, Feature_var*) {
  return 1;
}
int LessOrEqual(Feature_var* iLeft, Feature_var* iRight) {
  return Key(iLeft) <= Key(iRight) ? -1 : 1;
}
int GreaterOrEqual(Feature_var* iLeft, Feature_var* iRight) {
  return Key(iLeft) >= Key(iRight) ? -1 : 1;
}
int RandomAnswer(Feature_var*, Feature_var*) {
  return static_cast<int>(gRandom() % 3) - 1;
}

enum class Place { Slot, Holder, Working };

// A slot of the list; the sort's holder, on the stack between the comparison's frame and the
// test's; else, in verification mode, a cell of the working memory (copy or merge buffer).
Place PlaceOf(const void* iAddress, std::uintptr_t iFrame) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(iAddress);
  if (address >= gRecord.Slots && address < gRecord.SlotsEnd)
    return Place::Slot;
  if (address > iFrame && address < gRecord.StackTop)
    return Place::Holder;
  gRecord.WorkingSeen = true;
  gRecord.WorkingLowest = std::min(gRecord.WorkingLowest, address);
  gRecord.WorkingHighest = std::max(gRecord.WorkingHighest, address);
  return Place::Working;
}

int Recorded(Feature_var* iLeft, Feature_var* iRight) {
  char frame = 0;
  std::uintptr_t here = reinterpret_cast<std::uintptr_t>(&frame);
  long call = ++gRecord.Calls;
  Place left = PlaceOf(iLeft, here), right = PlaceOf(iRight, here);
  bool slot = left == Place::Slot || right == Place::Slot;
  if (!slot && !gRecord.CopySeen) {
    gRecord.CopySeen = true;
    gRecord.BeforeCheckSort = BitsOf(*gRecord.List);
  }
  if (slot && gRecord.CopySeen)
    gRecord.SlotAfterCopy = true;
  if (call == gRecord.ThrowAt) {
    gRecord.ThrewInCheckSort = gRecord.CopySeen;
    throw ComparisonThrew{call};
  }
  if (call > gRecord.Limit)
    throw RunawaySort{};
  return gAnswer(iLeft, iRight);
}

struct Adversary {
  const char* Name;
  int (*Answer)(Feature_var*, Feature_var*);
};
const Adversary kAdversaries[] = {
    {"always-less", &AlwaysLess}, {"always-greater", &AlwaysGreater},
    {"<=", &LessOrEqual},         {">=", &GreaterOrEqual},
    {"random", &RandomAnswer},    {"throwing (by key)", &CompareByKey},
};
const int kAdversarialSizes[] = {2, 17, 40, 100, 1000};

class FeatureListAdversarialSortTest : public SortModeTest {
protected:
  FeatureListAdversarialSortTest() : SortModeTest(400) {}

  // Sorts a fresh list of `iCount` elements with ties and nulls by `iAdversary`, throwing at
  // call `iThrowAt` (0: never), and checks what every sort must keep; answers the calls.
  long SortAndCheck(const Adversary& iAdversary, int iCount, long iThrowAt) {
    std::mt19937 random(static_cast<unsigned>(iCount));
    Ids ids;
    for (int i = 0; i < iCount; ++i)
      ids.push_back(random() % 8 == 0 ? kNull
                                      : static_cast<int>(random() % (iCount / 4 + 1) % 400));
    TestList list = MakeList(Pool, ids);
    Bits before = BitsOf(list);
    std::vector<CallCounts> counts = Pool.Snapshot();
    char top = 0;
    gRecord = CallRecord();
    gRecord.Slots = reinterpret_cast<std::uintptr_t>(&list[1]);
    gRecord.SlotsEnd = gRecord.Slots + static_cast<std::uintptr_t>(iCount) * sizeof(Feature_var);
    gRecord.StackTop = reinterpret_cast<std::uintptr_t>(&top);
    gRecord.ThrowAt = iThrowAt;
    int log2 = 1;
    for (int rest = iCount; rest > 1; rest >>= 1)
      ++log2;
    // O(n log n) for both sorts together; a quadratic sort of 1000 elements needs 3 times more.
    gRecord.Limit = 16L * iCount * log2 + 64;
    gRecord.List = &list;
    gAnswer = iAdversary.Answer;
    gRandom.seed(7u);
    ZYMOmRuntimeObserve::ResetSortCheckStats();

    bool threw = false;
    try {
      list.QuickSort(&Recorded);
    } catch (const ComparisonThrew& iError) {
      threw = true;
      EXPECT_EQ(iError.Call, iThrowAt) << "not the exception the comparison threw";
      EXPECT_EQ(gRecord.Calls, iThrowAt) << "the comparison was called after it threw";
    } catch (const RunawaySort&) {
      ADD_FAILURE() << "more than " << gRecord.Limit << " comparisons";
    }
    EXPECT_EQ(threw, iThrowAt != 0);

    Bits after = BitsOf(list);
    EXPECT_TRUE(list.Invariants());
    EXPECT_EQ(Pool.Snapshot(), counts) << "reference or query calls";
    Bits sortedBefore = before, sortedAfter = after;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    EXPECT_EQ(sortedAfter, sortedBefore) << "not a permutation";
    if (Verifying() && threw) { // the merge sort's order, or back to the one before the call
      EXPECT_EQ(after, gRecord.ThrewInCheckSort ? gRecord.BeforeCheckSort : before);
    }
    if (Verifying()) { // the list first, then the copy: no overrun of either
      EXPECT_FALSE(gRecord.SlotAfterCopy) << "the list's slots compared after the copy's";
      if (gRecord.WorkingSeen) { // one block: the copy and a merge buffer of n / 2 cells
        EXPECT_LT(gRecord.WorkingHighest - gRecord.WorkingLowest,
                  static_cast<std::uintptr_t>(iCount + iCount / 2) * sizeof(Feature_var))
            << "arguments outside the slots span more than the working memory";
      }
    } else {
      EXPECT_FALSE(gRecord.WorkingSeen) << "an argument neither a slot nor the holder";
      EXPECT_FALSE(gRecord.CopySeen) << "a call without a slot of the list";
    }

    ZYMOmRuntimeObserve::SortCheckStats stats = ZYMOmRuntimeObserve::GetSortCheckStats();
    EXPECT_EQ(stats.Questions, 1);
    EXPECT_EQ(stats.VerdictsTrue + stats.VerdictsFalse, Verifying() && !threw ? 1 : 0);
    gAnswer = nullptr;
    return gRecord.Calls;
  }
};

TEST_P(FeatureListAdversarialSortTest, AnyComparisonLeavesAPermutationAndEnds) {
  std::string throwPoints;
  int sorts = 0;
  for (const Adversary& adversary : kAdversaries) {
    bool throwing = adversary.Answer == &CompareByKey;
    for (int n : kAdversarialSizes) {
      SCOPED_TRACE(std::string(adversary.Name) + ", n " + std::to_string(n));
      long calls = SortAndCheck(adversary, n, 0);
      ++sorts;
      if (!throwing)
        continue;
      // Throws at calls spread over the whole sort, both sorts of verification mode included.
      throwPoints += " n " + std::to_string(n) + ":";
      long previous = 0;
      for (long k : {1L, calls / 4, calls / 2, 3 * calls / 4, calls - 1, calls}) {
        if (k <= previous)
          continue;
        previous = k;
        SCOPED_TRACE("throw at call " + std::to_string(k) + " of " + std::to_string(calls));
        SortAndCheck(adversary, n, k);
        ++sorts;
        throwPoints += " " + std::to_string(k) + "/" + std::to_string(calls);
      }
    }
  }
  // Read by the sanitizer stage for the figures.
  std::string names;
  for (const Adversary& adversary : kAdversaries)
    names += std::string(names.empty() ? "" : ", ") + adversary.Name;
  std::printf("adversarial sort comparisons (%s mode): %s; %d sorts\n",
              Verifying() ? "verification" : "normal", names.c_str(), sorts);
  std::printf("adversarial sort throw points (%s mode, call/calls):%s\n",
              Verifying() ? "verification" : "normal", throwPoints.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, FeatureListAdversarialSortTest, ::testing::Values(false, true),
                         &ModeName);

} // namespace
