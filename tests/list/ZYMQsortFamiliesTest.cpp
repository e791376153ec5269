// Verification mode gives the same order and verdict whatever qsort the C library has: this
// executable puts its own qsort and qsort_r in front of the C library's, switching between
// several correct families, and shows that the list never calls them and that its results do
// not change.
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace zym_test;

// Windows has no interposition of the C runtime's exports; only the organ-pipe case runs
// there.
#if !defined(_WIN32)
namespace {

using Compare = std::function<int(const void*, const void*)>;

void SwapCells(char* iLeft, char* iRight, size_t iSize) {
  for (size_t i = 0; i < iSize; ++i)
    std::swap(iLeft[i], iRight[i]);
}

// Correct sorts as a C library may have them.
void MergeFamily(char* ioBase, size_t iCount, size_t iSize, const Compare& iLess) {
  if (iCount < 2)
    return;
  size_t half = iCount / 2;
  MergeFamily(ioBase, half, iSize, iLess);
  MergeFamily(ioBase + half * iSize, iCount - half, iSize, iLess);
  std::vector<char> merged;
  size_t left = 0, right = half;
  while (left < half || right < iCount) {
    bool takeLeft = right == iCount ||
                    (left < half && iLess(ioBase + left * iSize, ioBase + right * iSize) <= 0);
    size_t from = takeLeft ? left++ : right++;
    merged.insert(merged.end(), ioBase + from * iSize, ioBase + (from + 1) * iSize);
  }
  std::memcpy(ioBase, merged.data(), merged.size());
}

// Names the higher cell first in every call.
void InsertionFamily(char* ioBase, size_t iCount, size_t iSize, const Compare& iCompare) {
  for (size_t i = 1; i < iCount; ++i)
    for (size_t j = i; j > 0 && iCompare(ioBase + j * iSize, ioBase + (j - 1) * iSize) < 0; --j)
      SwapCells(ioBase + j * iSize, ioBase + (j - 1) * iSize, iSize);
}

// Quicksort on the first element as pivot; `iHigherFirst` names the scanned cell first.
void QuickFamily(char* ioBase, size_t iCount, size_t iSize, const Compare& iCompare,
                 bool iHigherFirst) {
  while (iCount > 1) {
    size_t store = 1;
    for (size_t i = 1; i < iCount; ++i) {
      char* cell = ioBase + i * iSize;
      int order = iHigherFirst ? iCompare(cell, ioBase) : -iCompare(ioBase, cell);
      if (order < 0)
        SwapCells(cell, ioBase + store++ * iSize, iSize);
    }
    SwapCells(ioBase, ioBase + (store - 1) * iSize, iSize);
    QuickFamily(ioBase, store - 1, iSize, iCompare, iHigherFirst);
    ioBase += store * iSize;
    iCount -= store;
  }
}

void SiftDown(char* ioBase, size_t iRoot, size_t iCount, size_t iSize, const Compare& iCompare) {
  for (size_t child; (child = 2 * iRoot + 1) < iCount; iRoot = child) {
    if (child + 1 < iCount && iCompare(ioBase + child * iSize, ioBase + (child + 1) * iSize) < 0)
      ++child;
    if (iCompare(ioBase + iRoot * iSize, ioBase + child * iSize) >= 0)
      return;
    SwapCells(ioBase + iRoot * iSize, ioBase + child * iSize, iSize);
  }
}

void HeapFamily(char* ioBase, size_t iCount, size_t iSize, const Compare& iCompare) {
  for (size_t root = iCount / 2; root-- > 0;)
    SiftDown(ioBase, root, iCount, iSize, iCompare);
  for (size_t last = iCount; last-- > 1;) {
    SwapCells(ioBase, ioBase + last * iSize, iSize);
    SiftDown(ioBase, 0, last, iSize, iCompare);
  }
}

struct Family {
  const char* Name;
  void (*Sort)(char*, size_t, size_t, const Compare&);
};
const Family kFamilies[] = {
    {"merge", &MergeFamily},
    {"quicksort naming the higher cell first",
     [](char* b, size_t n, size_t s, const Compare& c) { QuickFamily(b, n, s, c, true); }},
    {"first-element-pivot quicksort",
     [](char* b, size_t n, size_t s, const Compare& c) { QuickFamily(b, n, s, c, false); }},
    {"heap", &HeapFamily},
    {"insertion", &InsertionFamily},
};

const Family* gFamily = &kFamilies[0];
long gInterposedCalls = 0;

} // namespace

// In front of the C library's: the executable exports them, so a library that called qsort
// would reach them.
#define ZYM_INTERPOSED __attribute__((visibility("default")))
extern "C" ZYM_INTERPOSED void qsort(void* ioBase, size_t iCount, size_t iSize,
                                     int (*iCompare)(const void*, const void*)) {
  ++gInterposedCalls;
  gFamily->Sort(static_cast<char*>(ioBase), iCount, iSize, iCompare);
}

extern "C" ZYM_INTERPOSED void qsort_r(void* ioBase, size_t iCount, size_t iSize,
                                       int (*iCompare)(const void*, const void*, void*),
                                       void* iContext) {
  ++gInterposedCalls;
  gFamily->Sort(
      static_cast<char*>(ioBase), iCount, iSize,
      [=](const void* iLeft, const void* iRight) { return iCompare(iLeft, iRight, iContext); });
}

#endif

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

int CompareExact(Feature_var* iLeft, Feature_var* iRight) {
  int left = *iLeft ? (*iLeft)->GetFeatureId() : -1;
  int right = *iRight ? (*iRight)->GetFeatureId() : -1;
  return left < right ? -1 : (left > right ? 1 : 0);
}
#if !defined(_WIN32)
int CompareIds(Feature_var* iLeft, Feature_var* iRight) {
  int left = *iLeft ? (*iLeft)->GetFeatureId() / 4 : -1;
  int right = *iRight ? (*iRight)->GetFeatureId() / 4 : -1;
  return left < right ? -1 : (left > right ? 1 : 0);
}
int AlwaysLess(Feature_var*, Feature_var*) {
  return -1;
}
int LessOrEqual(Feature_var* iLeft, Feature_var* iRight) {
  return CompareIds(iLeft, iRight) <= 0 ? -1 : 1;
}
std::mt19937 gRandom;
int RandomAnswer(Feature_var*, Feature_var*) {
  return static_cast<int>(gRandom() % 3) - 1;
}

int CompareInts(const void* iLeft, const void* iRight) {
  int left = *static_cast<const int*>(iLeft), right = *static_cast<const int*>(iRight);
  return left < right ? -1 : (left > right ? 1 : 0);
}

#endif

class QsortFamiliesTest : public FeaturePoolTest {
protected:
  QsortFamiliesTest() : FeaturePoolTest(400) {}
};

#if !defined(_WIN32)

// Each family is a correct sort, the quadratic one on reversed input included, so that the
// table below would test something if the list called qsort.
TEST_F(QsortFamiliesTest, EveryFamilySortsCorrectly) {
  for (const Family& family : kFamilies) {
    SCOPED_TRACE(family.Name);
    gFamily = &family;
    std::vector<int> values;
    for (int i = 3000; i > 0; --i)
      values.push_back(i % 977);
    std::vector<int> expected = values;
    std::sort(expected.begin(), expected.end());
    gInterposedCalls = 0;
    qsort(values.data(), values.size(), sizeof(int), &CompareInts);
    EXPECT_EQ(gInterposedCalls, 1);
    EXPECT_EQ(values, expected);
  }
}

TEST_F(QsortFamiliesTest, VerificationModeDoesNotDependOnTheCLibrarysQsort) {
  struct Comparison {
    const char* Name;
    TestList::CompareFunction Compare;
    int KeyDivisor; // 0: inconsistent
  };
  const Comparison comparisons[] = {{"consistent, by id", &CompareExact, 1},
                                    {"consistent, with ties", &CompareIds, 4},
                                    {"always-less", &AlwaysLess, 0},
                                    {"<=", &LessOrEqual, 0},
                                    {"random", &RandomAnswer, 0}};
  std::vector<Ids> inputs;
  Ids reversed, mixed;
  for (int i = 2999; i >= 0; --i)
    reversed.push_back(i % 400);
  std::mt19937 random(7u);
  for (int i = 0; i < 500; ++i)
    mixed.push_back(random() % 9 == 0 ? kNull : static_cast<int>(random() % 400));
  inputs = {reversed, mixed};
  std::string families;
  for (const Family& family : kFamilies) {
    families += std::string(families.empty() ? "" : ", ") + family.Name;
    gFamily = &family;
    for (const Comparison& comparison : comparisons)
      for (const Ids& input : inputs) {
        SCOPED_TRACE(std::string(family.Name) + ", " + comparison.Name + ", n " +
                     std::to_string(input.size()));
        TestList list = MakeList(Pool, input);
        std::vector<CallCounts> counts = Pool.Snapshot();
        ScopedSortCheck verifying(true);
        gInterposedCalls = 0;
        gRandom.seed(3u);
        list.QuickSort(comparison.Compare);
        EXPECT_EQ(gInterposedCalls, 0) << "the list called qsort";
        Ids held = Contents(Pool, list), sortedHeld = held, sortedInput = input;
        std::sort(sortedHeld.begin(), sortedHeld.end());
        std::sort(sortedInput.begin(), sortedInput.end());
        EXPECT_EQ(sortedHeld, sortedInput) << "not a permutation";
        EXPECT_EQ(Pool.Snapshot(), counts);
        EXPECT_TRUE(list.Invariants());
        ZYMOmRuntimeObserve::SortCheckStats stats = ZYMOmRuntimeObserve::GetSortCheckStats();
        EXPECT_EQ(stats.VerdictsTrue + stats.VerdictsFalse, 1);
        if (int divisor = comparison.KeyDivisor) { // the stable order
          Ids expected = input;
          std::stable_sort(expected.begin(), expected.end(), [divisor](int iLeft, int iRight) {
            return (iLeft < 0 ? -1 : iLeft / divisor) < (iRight < 0 ? -1 : iRight / divisor);
          });
          EXPECT_EQ(held, expected);
          if (divisor == 1) { // no ties: both sorts agree
            EXPECT_EQ(stats.VerdictsTrue, 1);
          }
        }
      }
  }
  // Read by the sanitizer stage for the figures.
  std::printf("qsort families tried in front of the C library's: %s\n", families.c_str());
}

#endif

// Organ-pipe input of 10^6 elements, the shape that drives some C libraries' quicksort far
// past n log n comparisons: sorted, with the verdict true.
TEST_F(QsortFamiliesTest, OrganPipeMillionInVerificationMode) {
  constexpr int kCount = 1000000;
  TestList list(kCount);
  for (int i = 0; i < kCount; ++i) {
    int rise = i < kCount / 2 ? i : kCount - 1 - i;
    list.Append(Pool.Feature(rise * 400 / kCount * 2 % 400));
  }
  ScopedSortCheck verifying(true);
#if !defined(_WIN32)
  gInterposedCalls = 0;
#endif
  list.QuickSort(&CompareExact);
#if !defined(_WIN32)
  EXPECT_EQ(gInterposedCalls, 0);
#endif
  EXPECT_EQ(ZYMOmRuntimeObserve::GetSortCheckStats().VerdictsTrue, 1);
  for (int i = 2; i <= kCount; ++i)
    if (CompareExact(&list[i - 1], &list[i]) > 0) {
      ADD_FAILURE() << "out of order at " << i;
      break;
    }
}

} // namespace
