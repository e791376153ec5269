// A comparison that edits the list being sorted ends in the fatal error, in both modes; one that
// edits or sorts other lists works.
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

const char* const kEditedText = "list edited by a comparison of its own QuickSort";

// A null cell answers -1 instead of being dereferenced, so two nulls compare equal.
int Key(const Feature_var* iElement) {
  return *iElement ? (*iElement)->GetFeatureId() : -1;
}

// Orders by feature id, after running gEdit once, at call gEditAt.
std::function<void()> gEdit;
// The count runs on through nested and successive sorts, so a test resets it before the sort it
// measures. Calls count from 1: with gEditAt at 0 no comparison runs the edit.
long gCalls = 0, gEditAt = 1;

int EditingCompare(Feature_var* iLeft, Feature_var* iRight) {
  // The exchange empties gEdit before the call, so comparisons made by a sort inside the edit
  // don't run it again. It also moves the closure out, which lets a running edit store a new one
  // in gEdit.
  if (++gCalls == gEditAt && gEdit)
    std::exchange(gEdit, nullptr)();
  int left = Key(iLeft), right = Key(iRight);
  return left < right ? -1 : (left > right ? 1 : 0);
}

// The list sorted, with a null and a repeated element, and without the null.
const Ids kWithNull{7, 3, kNull, 3, 12, 1, 9, 0, 15, 4, 11, 2, 6, 10, 8, 5, 14, 13};
// 18 stands where the null was, so both lists have 18 elements and repeat the 3.
const Ids kWithoutNull{7, 3, 18, 3, 12, 1, 9, 0, 15, 4, 11, 2, 6, 10, 8, 5, 14, 13};

struct EditCase {
  const char* Name;
  std::function<void(TestList& sorted, TestList& other, const FeaturePool&)> Edit;
  // A reference, so it must be bound to a list that outlives the case, as the two constants above
  // do.
  const Ids& Initial = kWithNull;
};

class FeatureListSortEditTest : public FeaturePoolTest, public ::testing::WithParamInterface<bool> {
protected:
  FeatureListSortEditTest() : FeaturePoolTest(24), _Mode(GetParam()) {}
  // An edit captures locals of the test body by reference. One left behind by a failed test would
  // dangle and could run in a later test's sort.
  ~FeatureListSortEditTest() override { gEdit = nullptr; }

  ScopedSortCheck _Mode;
};

TEST_P(FeatureListSortEditTest, EveryEditingMemberEndsInTheFatalError) {
  using L = TestList&;
  using P = const FeaturePool&;
  // Feature 20 is in none of the lists at the start, and 21 is never added, so it serves as the
  // absent value.
  const std::vector<EditCase> cases = {
      {"Append one", [](L s, L, P p) { s.Append(p.Feature(20)); }},
      {"Append list", [](L s, L o, P) { s.Append(o); }},
      {"Append own list", [](L s, L, P) { s.Append(s); }},
      {"InsertAt", [](L s, L, P p) { s.InsertAt(1, p.Feature(20)); }},
      {"InsertAfter", [](L s, L, P p) { s.InsertAfter(0, p.Feature(20)); }},
      {"Replace", [](L s, L, P p) { s.Replace(1, p.Feature(20)); }},
      {"RemovePosition", [](L s, L, P) { s.RemovePosition(1); }},
      {"RemoveAll", [](L s, L, P) { s.RemoveAll(); }},
      {"RemoveAll keeping the storage", [](L s, L, P) { s.RemoveAll(ZYMCollec::KeepAllocation); }},
      {"Swap", [](L s, L, P) { s.Swap(1, 2); }},
      {"Max", [](L s, L, P) { s.Max(1000); }},
      {"Size growing", [](L s, L, P) { s.Size(s.Size() + 5); }},
      {"Size shrinking", [](L s, L, P) { s.Size(1); }},
      {"operator=", [](L s, L o, P) { s = o; }},
      {"RemoveValue", [](L s, L, P p) { s.RemoveValue(p.Feature(3)); }},
      // Edits that find nothing to change end in the error too.
      {"RemoveValue of an absent value", [](L s, L, P p) { s.RemoveValue(p.Feature(21)); }},
      {"Remove", [](L s, L o, P) { s.Remove(o); }},
      {"Remove itself", [](L s, L, P) { s.Remove(s); }},
      {"RemoveNulls", [](L s, L, P) { s.RemoveNulls(); }},
      {"RemoveNulls without nulls", [](L s, L, P) { s.RemoveNulls(); }, kWithoutNull},
      {"RemoveDuplicates", [](L s, L, P) { s.RemoveDuplicates(); }},
      {"RemoveDuplicates into another", [](L s, L o, P) { s.RemoveDuplicates(o); }},
      {"RemoveDuplicates of another into it", [](L s, L o, P) { o.RemoveDuplicates(s); }},
      {"Intersection into it", [](L s, L o, P) { TestList::Intersection(o, o, s); }},
      {"Intersection of others into it", [](L s, L o, P) { TestList::Intersection(s, o, s); }},
      {"QuickSort again", [](L s, L, P) { s.QuickSort(&EditingCompare); }},
  };
  ScopedFatalErrorThrow fatalThrows;
  for (const EditCase& c : cases) {
    const Ids& initial = c.Initial;
    long total = 0; // the calls of one whole sort
    {
      // A dry run on an equal list, in the same mode, counts the comparisons. The last one can
      // then be aimed at by number.
      TestList dry = MakeList(Pool, initial);
      gCalls = 0;
      gEditAt = 0;
      dry.QuickSort(&EditingCompare);
      total = gCalls;
    }
    // First, halfway and last: in verification mode the check sort runs at the end.
    for (long at : {1L, total / 2, total}) {
      SCOPED_TRACE(std::string(c.Name) + ", call " + std::to_string(at));
      // Both lists are built afresh, since the run before left the sorted one in another order and
      // one element longer.
      TestList sorted = MakeList(Pool, initial);
      TestList other = MakeList(Pool, {3, 16, 3, 17});
      gCalls = 0;
      gEditAt = at;
      gEdit = [&] { c.Edit(sorted, other, Pool); };
      try {
        sorted.QuickSort(&EditingCompare);
        ADD_FAILURE() << "no fatal error";
      } catch (const FatalErrorRaised& iRaised) {
        EXPECT_EQ(iRaised.Message, kEditedText);
      }
      // Still set, it would mean that the sort ended before call `at`, and that the case tested
      // nothing.
      EXPECT_EQ(gEdit, nullptr) << "the edit was never reached";
      // An interrupted sort may leave any order, so both sides are sorted before comparing: this
      // proves that no element was lost, added or doubled.
      Ids held = Contents(Pool, sorted), expected = initial;
      std::sort(held.begin(), held.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(held, expected) << "not a permutation";
      EXPECT_TRUE(sorted.Invariants());
      EXPECT_TRUE(Holds(Pool, other, {3, 16, 3, 17}));
      EXPECT_TRUE(CountsMatch(Pool, {&sorted, &other}));
      // The list is usable again once its sort has ended.
      sorted.Append(Pool.Feature(20));
      // gEdit is empty by now, so the same comparison only orders. The 18 elements and the
      // appended one make 19.
      sorted.QuickSort(&EditingCompare);
      EXPECT_EQ(sorted.Size(), static_cast<int>(initial.size()) + 1);
    }
  }
}

TEST_P(FeatureListSortEditTest, OtherListsMayBeEditedAndSortedInsideAComparison) {
  TestList sorted = MakeList(Pool, {5, 2, 8, 1, 9, 0, 3});
  TestList inner = MakeList(Pool, {4, 7, 6});
  TestList scratch;
  ScopedFatalErrorThrow fatalThrows;
  gCalls = 0;
  // At the second call the outer sort is under way. The inner sort's comparisons raise gCalls
  // further, but find gEdit empty.
  gEditAt = 2;
  gEdit = [&] {
    scratch.Append(sorted); // reads the list being sorted, edits another
    scratch.RemoveAll();
    inner.QuickSort(&EditingCompare); // a nested sort of another list
    // Sorted, the inner list is 4, 6, 7; dropping position 1 leaves the 6 and 7 expected below.
    inner.RemovePosition(1);
  };
  sorted.QuickSort(&EditingCompare);
  EXPECT_TRUE(Holds(Pool, sorted, {0, 1, 2, 3, 5, 8, 9}));
  EXPECT_TRUE(Holds(Pool, inner, {6, 7}));
  EXPECT_TRUE(CountsMatch(Pool, {&sorted, &inner, &scratch}));
}

TEST_P(FeatureListSortEditTest, AnInnerSortsComparisonEditingTheOuterListEndsInTheFatalError) {
  TestList outer = MakeList(Pool, {5, 2, 8, 1});
  TestList inner = MakeList(Pool, {4, 7, 6});
  ScopedFatalErrorThrow fatalThrows;
  gCalls = 0;
  gEditAt = 1;
  gEdit = [&] {
    // The outer sort's first comparison runs this with gCalls at 1, so gEditAt becomes 2: the
    // inner sort's first comparison, which then appends to the outer list. The error has to pass
    // through both sorts to reach the catch.
    gEditAt = gCalls + 1;
    gEdit = [&] { outer.Append(Pool.Feature(9)); }; // from the inner sort's comparison
    inner.QuickSort(&EditingCompare);
  };
  try {
    outer.QuickSort(&EditingCompare);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalErrorRaised& iRaised) {
    EXPECT_EQ(iRaised.Message, kEditedText);
  }
  // The sizes are those built: the refused append left no fifth element in the outer list.
  EXPECT_EQ(outer.Size(), 4);
  EXPECT_EQ(inner.Size(), 3);
  EXPECT_TRUE(outer.Invariants());
  EXPECT_TRUE(inner.Invariants());
  EXPECT_TRUE(CountsMatch(Pool, {&outer, &inner}));
}

std::string ModeName(const ::testing::TestParamInfo<bool>& iInfo) {
  return iInfo.param ? std::string("Verification") : std::string("Normal");
}

// Each test above runs twice, with the sort check off and on.
INSTANTIATE_TEST_SUITE_P(Modes, FeatureListSortEditTest, ::testing::Values(false, true), &ModeName);

} // namespace
