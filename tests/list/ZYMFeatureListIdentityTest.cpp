// The feature list's searches, removals and set operations by implementation identity, and its
// position-by-position equality.
#include "ZYMTestList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;
using List = ZYMListValZYMIMmiMechanicalFeature_var;

// Pool layout: plain features A..H (0..7), then T, an object that is also a tool, and Z, an
// object whose identity query answers null. An element id of kViaTool + i stands for object i
// held through its tool interface pointer.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4;
// These values are pool indices, so they hold only while T and Z are the ninth and tenth objects
// added. The many-objects test relies on the same count when it starts numbering its extra objects
// at Pool.Size().
constexpr int T = 8, Z = 9;
constexpr int kViaTool = 100;
constexpr int TT = kViaTool + T; // T through its tool pointer

// The tests describe lists as element ids. Build turns the ids into a real list, Owners gives what
// the list should report back, and IdentityCost predicts the object calls that Delta then measures
// against the pool's counters. HeldBy covers the references that are held outside the lists.
class FeatureListIdentityTest : public FeaturePoolTest {
protected:
  // The order of the two calls fixes the indices: the tool object must come first to be T (8), the
  // null-identity object second to be Z (9).
  FeatureListIdentityTest() {
    Pool.Add(Facets::FeatureAndTool);
    Pool.Add(Facets::Feature, Identity::Null);
  }

  // Null is tested first because it names no pool object. Id 108 then becomes object 8 through its
  // tool pointer, while 8 is the same object through its feature pointer. Plain indices must stay
  // below kViaTool, or they would be read as tool ids.
  Feature_var Var(int iId) const {
    if (iId == kNull)
      return Feature_var();
    if (iId >= kViaTool)
      return Pool.FeatureHoldingTool(iId - kViaTool);
    return Pool.Feature(iId);
  }
  // A kNull id is appended as an empty element, so the list has as many positions as there are
  // ids. The appends change reference counts, which is why the tests read the pool's counters
  // after building.
  TestList Build(const Ids& iIds) const {
    TestList list;
    for (int id : iIds)
      list.Append(Var(id));
    return list;
  }
  // The owners of the given element ids, as Contents reports them.
  static Ids Owners(Ids iIds) {
    // The argument is a copy, so it can be edited in place: {A, TT} becomes {0, 8}. IdentityCost
    // and HeldBy compare with kNull after this conversion, so kNull has to lie below kViaTool to
    // come through unchanged.
    for (int& id : iIds)
      if (id >= kViaTool)
        id -= kViaTool;
    return iIds;
  }
  // Identity queries and releases that computing the identities of `iIds` costs.
  CallCounts IdentityCost(const Ids& iIds) const {
    // A null element costs nothing, since there is no object to ask. An object costs one query,
    // counted both as a query and as an identity query, and one release if the query handed out a
    // pointer. Z answers null, so there is nothing to release. For {A, TT, Z, kNull} that makes 3
    // queries, 3 identity queries and 2 releases. No AddRef is charged.
    CallCounts cost;
    for (int id : Owners(iIds)) {
      if (id == kNull)
        continue;
      ++cost.Queries;
      ++cost.IdentityQueries;
      if (!Pool[id].HasNullIdentity())
        ++cost.Releases;
    }
    return cost;
  }
  // Adds up the per-object counts of a Snapshot, so that they can be compared with the pool-wide
  // counts of Pool.Total().
  static CallCounts Total(const std::vector<CallCounts>& iCounts) {
    CallCounts total;
    for (const CallCounts& counts : iCounts) {
      total.AddRefs += counts.AddRefs;
      total.Releases += counts.Releases;
      total.Queries += counts.Queries;
      total.IdentityQueries += counts.IdentityQueries;
    }
    return total;
  }
  // The braces fill CallCounts by position, so the order here must follow the order in which its
  // fields are declared.
  static CallCounts Delta(const CallCounts& iAfter, const CallCounts& iBefore) {
    return {iAfter.AddRefs - iBefore.AddRefs, iAfter.Releases - iBefore.Releases,
            iAfter.Queries - iBefore.Queries, iAfter.IdentityQueries - iBefore.IdentityQueries};
  }
  // Extra references that smart pointers of the test hold on the owners of `iIds`.
  std::vector<long> HeldBy(const Ids& iIds) const {
    // One entry per pool object, all zero at first. A test that keeps a Feature_var beside its
    // list passes the result to CountsMatch, because that pointer's reference is not explained by
    // the lists: for value TT, entry 8 becomes 1. The null id has no entry and is skipped.
    std::vector<long> held(static_cast<size_t>(Pool.Size()), 0);
    for (int id : Owners(iIds))
      if (id != kNull)
        ++held[static_cast<size_t>(id)];
    return held;
  }
  // Positions 2 to 3 of {A, B, A, C, A} give {B, A}. A last position one below the first gives an
  // empty result, which the identity array test uses for a count of 0. The last position must not
  // exceed the size.
  static Ids Slice(const Ids& iIds, int iFirst, int iLast) { // positions, 1-based, inclusive
    return Ids(iIds.begin() + (iFirst - 1), iIds.begin() + iLast);
  }
};

// --- Equality ---

TEST_F(FeatureListIdentityTest, EqualityComparesHeldPointersPositionByPosition) {
  struct Case {
    Ids Left, Right;
    int Equal;
  };
  const std::vector<Case> cases = {
      {{}, {}, 1},
      {{A}, {A}, 1},
      {{A, kNull, B}, {A, kNull, B}, 1},
      {{A, B}, {B, A}, 0},
      {{A}, {A, B}, 0},
      {{A, B}, {A}, 0},
      {{kNull}, {A}, 0},
      {{A, kNull}, {A, B}, 0},
      {{T}, {TT}, 0}, // one object, two interface pointers: not equal here
      {{Z}, {kNull}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Left) + " vs " + ::testing::PrintToString(c.Right));
    TestList left = Build(c.Left), right = Build(c.Right);
    // Read after both lists are built, so that the appends are left out. The check below then
    // covers all three comparisons at once: comparing held pointers needs neither queries nor
    // reference changes.
    CallCounts before = Pool.Total();
    EXPECT_EQ(left == right, c.Equal);
    // The operators answer 1 or 0 as integers, so the opposite answer is 1 minus the expected one.
    EXPECT_EQ(left != right, 1 - c.Equal);
    EXPECT_EQ(right == left, c.Equal);
    EXPECT_EQ(Pool.Total(), before) << "equality made object calls";
  }
}

TEST_F(FeatureListIdentityTest, ListEqualsItself) {
  for (const Ids& ids : {Ids{}, Ids{A}, Ids{A, kNull, TT}}) {
    TestList list = Build(ids);
    CallCounts before = Pool.Total();
    EXPECT_EQ(list == list, 1);
    EXPECT_EQ(list != list, 0);
    EXPECT_EQ(Pool.Total(), before);
  }
}

// --- Locate, NbOccur ---

TEST_F(FeatureListIdentityTest, LocateFindsTheFirstSameIdentityWithOneQueryPerLook) {
  struct Case {
    Ids List;
    int Value, From, Expected;
  };
  const std::vector<Case> cases = {
      {{}, A, 1, 0},
      {{A, B, C}, A, 1, 1},
      {{A, B, C}, C, 1, 3},
      {{A, B, C}, D, 1, 0},
      {{A, B, A, C, A}, A, 2, 3},
      {{A, B, A, C, A}, A, 3, 3},
      {{A, B, A, C, A}, A, 4, 5},
      {{A, B, A, C, A}, A, 5, 5},
      {{A, B, A, C, A}, A, 6, 0},  // past the size: nothing queried
      {{A, B, A, C, A}, A, 99, 0}, // likewise
      {{A, B, A}, B, 3, 0},
      {{A, B, A}, A, 0, 1},  // below 1: from position 1
      {{A, B, A}, B, -7, 2}, // likewise
      {{A, kNull, B}, kNull, 1, 2},
      {{A, Z, kNull}, kNull, 1, 2}, // a null identity is the null element's
      {{A, kNull, Z}, Z, 1, 2},
      {{A, TT}, T, 1, 2}, // two interfaces of one object are one element
      {{T, B}, TT, 1, 1},
      {{B, TT, T}, TT, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List) + " value " + std::to_string(c.Value) + " from " +
                 std::to_string(c.From));
    TestList list = Build(c.List);
    // Created before the counters are read, so the reference it takes is not charged to Locate. It
    // stays alive until the end of the case, hence the HeldBy term in the last check.
    Feature_var value = Var(c.Value);
    CallCounts before = Pool.Total();
    EXPECT_EQ(list.Locate(value, c.From), c.Expected);
    int size = static_cast<int>(c.List.size());
    CallCounts expected;
    // A start past the size leaves the expected cost at zero, so not even the value's own identity
    // may be asked. That includes the empty list, where position 1 is already past size 0.
    if (c.From <= size) {
      int first = c.From < 1 ? 1 : c.From;
      // The search stops at its match, or runs to the end when there is none. For A from position
      // 4 in {A, B, A, C, A}, the slice is {C, A}: 2 queries, plus 1 for the value, makes 3
      // queries and 3 releases.
      int last = c.Expected ? c.Expected : size;
      expected = IdentityCost(Slice(c.List, first, last));
      CallCounts valueCost = IdentityCost({c.Value});
      expected.Queries += valueCost.Queries;
      expected.IdentityQueries += valueCost.IdentityQueries;
      expected.Releases += valueCost.Releases;
    }
    EXPECT_EQ(Delta(Pool.Total(), before), expected);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.List)));
    EXPECT_TRUE(CountsMatch(Pool, {&list}, HeldBy({c.Value})));
  }
}

TEST_F(FeatureListIdentityTest, NbOccurCountsSameIdentities) {
  struct Case {
    Ids List;
    int Value, Expected;
  };
  const std::vector<Case> cases = {
      {{}, A, 0},
      {{A, B, A, kNull, A}, A, 3},
      {{A, B, A}, C, 0},
      {{T, TT, A, T}, TT, 3},
      {{kNull, A, Z, kNull}, kNull, 3},
      {{kNull, A, Z}, Z, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List) + " value " + std::to_string(c.Value));
    TestList list = Build(c.List);
    Feature_var value = Var(c.Value);
    CallCounts before = Pool.Total();
    EXPECT_EQ(list.NbOccur(value), c.Expected);
    // Counting cannot stop at a match, so the whole list is charged, with the value added as one
    // more element. For {T, TT, A, T} and TT that makes 5 identity queries and 5 releases.
    Ids looked = c.List;
    looked.push_back(c.Value); // the value is queried even for an empty list
    EXPECT_EQ(Delta(Pool.Total(), before), IdentityCost(looked));
    EXPECT_TRUE(Holds(Pool, list, Owners(c.List)));
  }
}

// --- Removals ---

TEST_F(FeatureListIdentityTest, RemoveValueRemovesTheFirstSameIdentity) {
  struct Case {
    Ids List;
    int Value, Expected;
    Ids After;
  };
  // In the last case the null value takes out Z at position 2 and leaves the real null element,
  // because both have the null identity and Z comes first.
  const std::vector<Case> cases = {
      {{A, B, A}, A, 1, {B, A}},    {{A, B, A}, B, 2, {A, A}},
      {{A, B, C}, D, 0, {A, B, C}}, {{}, A, 0, {}},
      {{B, TT}, T, 2, {B}},         {{A, Z, kNull}, kNull, 2, {A, kNull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List) + " value " + std::to_string(c.Value));
    TestList list = Build(c.List);
    Feature_var value = Var(c.Value);
    std::vector<CallCounts> before = Pool.Snapshot();
    EXPECT_EQ(list.RemoveValue(value), c.Expected);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.After)));
    if (c.Expected == 0) { // nothing stored or released: only identity queries were made
      CallCounts delta = Delta(Pool.Total(), Total(before));
      EXPECT_EQ(delta.AddRefs, 0);
      // On an empty list the search ends before it asks for the value's identity, so no release is
      // expected. Looking for D in {A, B, C} instead costs 3 releases for the elements and 1 for
      // the value.
      long valueReleases = c.List.empty() ? 0 : IdentityCost({c.Value}).Releases; // Locate
      EXPECT_EQ(delta.Releases, IdentityCost(c.List).Releases + valueReleases);
    }
    EXPECT_TRUE(CountsMatch(Pool, {&list}, HeldBy({c.Value})));
  }
}

TEST_F(FeatureListIdentityTest, RemoveListTakesOneOccurrencePerElement) {
  struct Case {
    Ids List, Removed;
    int Expected;
    Ids After;
  };
  // Each element of the argument uses up one match. Two A's take the first two of three and leave
  // the last, while the second and third B of {B, B, B} find nothing left in {A, B} and add
  // nothing to the result.
  const std::vector<Case> cases = {
      {{A, B, A, C, A}, {A, A}, 2, {B, C, A}},
      {{A, B, C}, {D, E}, 0, {A, B, C}},
      {{A, B, C}, {}, 0, {A, B, C}},
      {{}, {A}, 0, {}},
      {{kNull, C, T, kNull}, {C, TT, kNull}, 3, {kNull}},
      {{A, Z, B}, {kNull}, 1, {A, B}},
      {{A, B}, {B, B, B}, 1, {A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List) + " minus " +
                 ::testing::PrintToString(c.Removed));
    TestList list = Build(c.List), removed = Build(c.Removed);
    EXPECT_EQ(list.Remove(removed), c.Expected);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.After)));
    EXPECT_TRUE(Holds(Pool, removed, Owners(c.Removed)));
    EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
  }
}

TEST_F(FeatureListIdentityTest, RemoveListReleasesTheRemovedElementsInTheOrderOfRemoval) {
  // Every search is done before the first of these releases, so they end the release log.
  TestList list = Build({A, B, C, D, E}), removed = Build({D, A, C});
  // Marked after both lists are built, so the log read below starts with the removal.
  size_t mark = Pool.LogMark();
  EXPECT_EQ(list.Remove(removed), 3);
  Ids released = Pool.ReleasesSince(mark);
  // The next check steps back three entries from the end of the log, which would be invalid on a
  // shorter one.
  ASSERT_GE(released.size(), 3u);
  // Just the tail is compared, because the identity queries of the searches put their own releases
  // before it. The expected order is that of the argument, D, A, C, and not that of the positions,
  // A, C, D.
  EXPECT_EQ(Ids(released.end() - 3, released.end()), (Ids{D, A, C}));
  EXPECT_TRUE(Holds(Pool, list, {B, E}));
  EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
}

TEST_F(FeatureListIdentityTest, RemovingAListFromItselfEmptiesItToTheSmallBuffer) {
  for (const Ids& ids : {Ids{}, Ids{A}, Ids{A, kNull, A, TT, B}}) {
    TestList list = Build(ids);
    size_t mark = Pool.LogMark();
    EXPECT_EQ(list.Remove(list), static_cast<int>(ids.size()));
    EXPECT_TRUE(Holds(Pool, list, {}));
    EXPECT_EQ(list.Capacity(), 1);
    // The whole log is compared, so one release more, such as that of an identity query, would
    // fail the test. For {A, kNull, A, TT, B} the call returns 5, but the log holds 4 entries, A,
    // A, T, B: the null element has nothing to release and TT is logged as its owner.
    Ids released;
    for (int id : Owners(ids))
      if (id != kNull)
        released.push_back(id);
    EXPECT_EQ(Pool.ReleasesSince(mark), released); // RemoveAll's order, no identity work
    EXPECT_TRUE(Pool.AllAtStart());
  }
}

TEST_F(FeatureListIdentityTest, RemoveNullsRemovesEveryNullIdentityOnce) {
  struct Case {
    Ids List;
    int Expected;
    Ids After;
  };
  const std::vector<Case> cases = {
      {{kNull, A, kNull, kNull, B}, 3, {A, B}},
      {{A, B, C}, 0, {A, B, C}},
      {{}, 0, {}},
      {{kNull}, 1, {}},
      {{Z, A, kNull, Z, TT}, 3, {A, T}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List));
    TestList list = Build(c.List);
    CallCounts before = Pool.Total();
    EXPECT_EQ(list.RemoveNulls(), c.Expected);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.After)));
    // The contents check above falls inside the measured span, so the count is exact only as long
    // as Holds makes no identity query. Releases are not compared, since removing a Z also
    // releases the list's own reference. {Z, A, kNull, Z, TT} costs 4 identity queries.
    CallCounts delta = Delta(Pool.Total(), before);
    EXPECT_EQ(delta.IdentityQueries, IdentityCost(c.List).IdentityQueries)
        << "each element's identity is computed once";
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_F(FeatureListIdentityTest, RemoveDuplicatesKeepsFirstOfEachIdentity) {
  struct Case {
    Ids List;
    int Expected;
    Ids After;
  };
  // In the last case positions 4, 5 and 7 repeat A, B and C, so 3 elements go and the survivors
  // close up in their old order. A null element or a Z is kept however often it occurs.
  const std::vector<Case> cases = {
      {{}, 0, {}},
      {{A}, 0, {A}},
      {{A, A}, 1, {A}},
      {{A, kNull, A, B, kNull, B, A}, 3, {A, kNull, B, kNull}},
      {{A, B, C}, 0, {A, B, C}},
      {{T, B, TT, T}, 2, {T, B}},
      {{Z, Z, A, kNull, A}, 1, {Z, Z, A, kNull}}, // null identities never repeat
      {{B, A, C, A, B, D, C, E}, 3, {B, A, C, D, E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List));
    TestList list = Build(c.List);
    // Kept for the check after the call: the list shrinks in size but holds on to its storage.
    int capacity = list.Capacity();
    CallCounts before = Pool.Total();
    EXPECT_EQ(list.RemoveDuplicates(), c.Expected);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.After))); // slots past the new end are null
    EXPECT_EQ(list.Capacity(), capacity);
    if (c.List.size() < 2) {
      EXPECT_EQ(Pool.Total(), before) << "a list below 2 elements is not looked at";
    }
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_F(FeatureListIdentityTest, RemoveDuplicatesIntoAnotherListPassesTheReferences) {
  struct Case {
    Ids List, Removed;
    Ids After, RemovedAfter;
  };
  // Repeats are appended behind what the receiving list already holds, in the order they are met.
  // In the last case B at position 3 and A at position 5 follow the A that was there, giving {A,
  // B, A}.
  const std::vector<Case> cases = {
      {{A, B, A, A}, {}, {A, B}, {A, A}},
      {{A, B, A, A}, {C}, {A, B}, {C, A, A}},
      {{A}, {C}, {A}, {C}},
      {{}, {}, {}, {}},
      {{TT, B, T, kNull, kNull}, {}, {T, B, kNull, kNull}, {T}},
      {{B, A, B, C, A}, {A}, {B, A, C}, {A, B, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.List) + " into " + ::testing::PrintToString(c.Removed));
    TestList list = Build(c.List), removed = Build(c.Removed);
    // A repeat moves from one list to the other, so the number of references on A must not change.
    // For {A, B, A, A} there are 3 before, and afterwards 1 in the list and 2 in the receiving
    // list.
    long referencesOnA = Pool[A].RefCount();
    list.RemoveDuplicates(removed);
    EXPECT_TRUE(Holds(Pool, list, Owners(c.After)));
    EXPECT_TRUE(Holds(Pool, removed, Owners(c.RemovedAfter)));
    EXPECT_EQ(Pool[A].RefCount(), referencesOnA);
    EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
  }
}

TEST_F(FeatureListIdentityTest, RemovedDuplicateGainsItsNewReferenceBeforeLosingTheOld) {
  // Were the list's reference released first, an object held by the list alone would die.
  TestList list = Build({A, B, A}), removed;
  list.RemoveDuplicates(removed);
  ASSERT_TRUE(Holds(Pool, removed, {A}));
  const std::vector<ReleaseEvent>& log = ReleaseLog();
  // Each match overwrites the tick, so the last release of A in the log remains. Were A released
  // before it gained its new reference, its last AddRef would carry the later tick.
  unsigned long long lastRelease = 0;
  for (const ReleaseEvent& event : log)
    if (event.Object == &Pool[A])
      lastRelease = event.Tick;
  EXPECT_LT(Pool[A].LastAddRefTick(), lastRelease);
}

TEST_F(FeatureListIdentityTest, RemoveDuplicatesIntoItselfMovesRepeatsAfterSurvivors) {
  // The survivors are A, B, C and the null element. The repeats at positions 3, 5 and 7 follow
  // them as B, A, C, so the size stays 7 and no reference is lost.
  TestList list = Build({A, B, B, C, A, kNull, C});
  list.RemoveDuplicates(list);
  EXPECT_TRUE(Holds(Pool, list, {A, B, C, kNull, B, A, C}));
  EXPECT_TRUE(CountsMatch(Pool, {&list}));
}

// --- Intersection ---

enum class Alias { None, ResultIsFirst, ResultIsSecond, SameInputs, AllOne };

// A list that aliasing leaves out of the call is still built and checked, so its expected contents
// equal its initial ones. When the result is one of the inputs, the appended elements are expected
// in that input's field.
struct IntersectionCase {
  const char* Name;
  Alias Aliasing;
  Ids First, Second, Result; // Second and Result unused where aliased
  Ids ExpectedFirst, ExpectedSecond, ExpectedResult;
};

TEST_F(FeatureListIdentityTest, IntersectionAppendsCommonElementsLastFirst) {
  // The first list is walked from its end, and an element is appended if its identity occurs in
  // the second. In the first case D matches, B does not and A does, giving {D, A}. Repeats in the
  // first list are kept, those in the second add nothing. The appended pointers come from the
  // first list, as with TT. When both inputs are one list, it is appended whole in forward order.
  const std::vector<IntersectionCase> cases = {
      {"example", Alias::None, {A, B, D}, {D, A, E}, {}, {A, B, D}, {D, A, E}, {D, A}},
      {"repeats in first", Alias::None, {A, B, A}, {A}, {}, {A, B, A}, {A}, {A, A}},
      {"repeats in second", Alias::None, {A, B}, {B, B, B}, {C}, {A, B}, {B, B, B}, {C, B}},
      {"empty first", Alias::None, {}, {A}, {C}, {}, {A}, {C}},
      {"empty second", Alias::None, {A}, {}, {C}, {A}, {}, {C}},
      {"nothing common", Alias::None, {A, B}, {C, D}, {}, {A, B}, {C, D}, {}},
      {"identities",
       Alias::None,
       {TT, kNull, Z, B},
       {kNull, T},
       {},
       {TT, kNull, Z, B},
       {kNull, T},
       {Z, kNull, TT}},
      {"result is first", Alias::ResultIsFirst, {A, B, D}, {D, A}, {}, {A, B, D, D, A}, {D, A}, {}},
      {"result is second",
       Alias::ResultIsSecond,
       {A, B, D},
       {D, A},
       {},
       {A, B, D},
       {D, A, D, A},
       {}},
      {"result is second, no match", Alias::ResultIsSecond, {A}, {B}, {}, {A}, {B}, {}},
      {"same inputs",
       Alias::SameInputs,
       {A, kNull, A, TT},
       {},
       {C},
       {A, kNull, A, TT},
       {},
       {C, A, kNull, A, TT}},
      {"all one list", Alias::AllOne, {A, kNull, B}, {}, {}, {A, kNull, B, A, kNull, B}, {}, {}},
      {"all one empty list", Alias::AllOne, {}, {}, {}, {}, {}, {}},
  };
  for (const IntersectionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList first = Build(c.First), second = Build(c.Second), result = Build(c.Result);
    // The call goes through these pointers, so that one call serves all aliasings. The three lists
    // themselves stay in place for the checks that follow.
    TestList* in2 = &second;
    TestList* out = &result;
    switch (c.Aliasing) {
    case Alias::None:
      break;
    case Alias::ResultIsFirst:
      out = &first;
      break;
    case Alias::ResultIsSecond:
      out = &second;
      break;
    case Alias::SameInputs:
      in2 = &first;
      break;
    case Alias::AllOne:
      in2 = out = &first;
      break;
    }
    CallCounts before = Pool.Total();
    List::Intersection(first, *in2, *out);
    EXPECT_TRUE(Holds(Pool, first, Owners(c.ExpectedFirst)));
    EXPECT_TRUE(Holds(Pool, second, Owners(c.ExpectedSecond)));
    EXPECT_TRUE(Holds(Pool, result, Owners(c.ExpectedResult)));
    CallCounts delta = Delta(Pool.Total(), before);
    // With one list as both inputs every element is common, so no identity has to be asked. The
    // second list's ids are not used in these cases, which is why its emptiness counts only when
    // the inputs differ.
    bool same = c.Aliasing == Alias::SameInputs || c.Aliasing == Alias::AllOne;
    bool empty = c.First.empty() || (!same && c.Second.empty());
    if (same || empty) {
      EXPECT_EQ(delta.IdentityQueries, 0) << "no identity is needed";
    } else {
      Ids both = c.First;
      // The initial ids are used, so elements appended to an input that is also the result must
      // not be queried. For {A, B, D} and {D, A} that allows 5 identity queries, also when the
      // result is one of the two.
      both.insert(both.end(), c.Second.begin(), c.Second.end());
      EXPECT_EQ(delta.IdentityQueries, IdentityCost(both).IdentityQueries)
          << "each identity is computed once";
    }
    EXPECT_TRUE(CountsMatch(Pool, {&first, &second, &result}));
  }
}

TEST_F(FeatureListIdentityTest, IntersectionOfLongListsMatchesTheOracle) {
  // More than 1 024 comparisons, so that the second list's identities are hashed; the null
  // identity (a null element, or Z, whose query answers null) is kept apart from the table.
  struct Case {
    const char* Name;
    int SecondNull; // put at the middle of the second list; E when none
  };
  const std::vector<Case> cases = {
      {"no null identity in the second list", E},
      {"a null element in the second list", kNull},
      {"an object of null identity in the second list", Z},
  };
  // Restates identity on the ids alone, without calling an object: 108 becomes 8, and Z becomes
  // the null id.
  auto identityOf = [](int iId) {
    iId = iId >= kViaTool ? iId - kViaTool : iId;
    return iId == Z ? kNull : iId;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The sizes give 60 x 50 = 3000 comparisons. The first list mixes nulls, Z and objects 0 to 8.
    // The second holds C, T through its tool pointer and E, with one C at index 25 replaced by the
    // case's element. Since E is there anyway, the first case adds no new identity.
    Ids firstIds, secondIds;
    for (int i = 0; i < 60; ++i)
      firstIds.push_back(i % 7 == 6 ? kNull : i % 11 == 10 ? Z : (i * 5) % 9);
    for (int i = 0; i < 50; ++i)
      secondIds.push_back(i == 25 ? c.SecondNull : i % 2 ? C : (i % 3 ? TT : E));
    TestList first = Build(firstIds), second = Build(secondIds), result = Build({A});
    List::Intersection(first, second, result);
    Ids expected = {A};
    // Walks backwards to match the order of the result, and stops at the first match so that
    // repeats in the second list do not add the element again.
    for (int i = static_cast<int>(firstIds.size()) - 1; i >= 0; --i) {
      int id = firstIds[static_cast<size_t>(i)];
      for (int other : secondIds)
        if (identityOf(other) == identityOf(id)) {
          expected.push_back(id);
          break;
        }
    }
    EXPECT_TRUE(Holds(Pool, result, expected));
    EXPECT_TRUE(CountsMatch(Pool, {&first, &second, &result}));
  }
}

TEST_F(FeatureListIdentityTest, HashedIntersectionWithAOneElementSecondList) {
  // 1 100 elements against one: hashed, in a table of very few home slots, whose searches for
  // the absent identities must still end.
  for (int single : {C, kNull, Z, E}) {
    SCOPED_TRACE("second list [" + std::to_string(single) + "]");
    // Each of the five kinds fills 220 positions. C is therefore expected 220 times, kNull or Z
    // 440 times, because both kinds share the null identity, and E not at all.
    Ids firstIds;
    for (int i = 0; i < 1100; ++i)
      firstIds.push_back(i % 5 == 0   ? C
                         : i % 5 == 1 ? kNull
                         : i % 5 == 2 ? Z
                                      : (i % 5 == 3 ? A : B));
    TestList first = Build(firstIds), second = Build({single}), result;
    List::Intersection(first, second, result);
    auto identityOf = [](int iId) { return iId == Z ? kNull : iId; };
    Ids expected;
    for (auto id = firstIds.rbegin(); id != firstIds.rend(); ++id)
      if (identityOf(*id) == identityOf(single))
        expected.push_back(*id);
    EXPECT_TRUE(Holds(Pool, result, expected));
    EXPECT_TRUE(CountsMatch(Pool, {&first, &second, &result}));
  }
}

TEST_F(FeatureListIdentityTest, IntersectionOfManyDistinctObjectsMatchesTheOracle) {
  // Many distinct identities in the second list, drawn afresh in each round, so that searches in
  // a hashed organisation collide, run into one another and, in some rounds, go past its last
  // slot; repeats, nulls, a null identity and a second interface pointer on both sides. Objects
  // are named by pool index here: TT stands for T through its tool pointer, and no other
  // element uses a tool pointer.
  const int plain = Pool.Size();
  const int kObjects = 1000;
  for (int i = 0; i < kObjects; ++i)
    Pool.Add();
  // Var cannot serve here, as it would read code 500 as object 400 through its tool pointer. Only
  // code 108 keeps that special meaning. A draw of 98 also gives 108, and the three lambdas agree
  // in treating it as T.
  auto element = [&](int iCode) {
    return iCode == TT || iCode == kNull ? Var(iCode) : Pool.Feature(iCode);
  };
  auto owner = [](int iCode) { return iCode == TT ? T : iCode; };
  auto identity = [&](int iCode) {
    return iCode == kNull ? nullptr : Pool[owner(iCode)].IdentityPointer();
  };
  // The fixed seed, with a plain remainder in place of a library distribution, gives the same
  // lists on every run, so a failing round can be repeated.
  std::mt19937 random(20261224u);
  auto draw = [&] {
    const int special[] = {kNull, Z, TT, T};
    // Draws 0 to 999 name an extra object. The 12 values 1000 to 1011 fall on the four special
    // ids, three on each, so about one draw in 84 is special.
    int pick = static_cast<int>(random() % (kObjects + 12));
    return pick < kObjects ? plain + pick : special[pick % 4];
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The second list has to be drawn first, because 225 of the first list's 300 elements are
    // picked from it. The other 75 are fresh draws.
    Ids secondIds, firstIds;
    for (int i = 0; i < 400; ++i)
      secondIds.push_back(draw());
    for (int i = 0; i < 300; ++i) // mostly the second list's elements, some others
      firstIds.push_back(i % 4 ? secondIds[random() % secondIds.size()] : draw());
    TestList first, second, result = Build({A});
    for (int c : firstIds)
      first.Append(element(c));
    for (int c : secondIds)
      second.Append(element(c));
    CallCounts before = Pool.Total();
    List::Intersection(first, second, result);
    CallCounts delta = Delta(Pool.Total(), before);

    // The set holds bare pointers and takes no references. A null identity enters it as a null
    // pointer, so null elements match through the same lookup as the others.
    std::set<IUnknown*> common;
    for (int c : secondIds)
      common.insert(identity(c));
    Ids expected = {A};
    for (auto c = firstIds.rbegin(); c != firstIds.rend(); ++c)
      if (common.count(identity(*c)))
        expected.push_back(owner(*c));
    EXPECT_TRUE(Holds(Pool, result, expected));
    // Z counts here, since it is queried even though it answers null. Only null elements cost no
    // query.
    long nonNull = 0;
    for (const Ids* ids : {&firstIds, &secondIds})
      nonNull += std::count_if(ids->begin(), ids->end(), [](int c) { return c != kNull; });
    EXPECT_EQ(delta.IdentityQueries, nonNull) << "one identity query per element";
    EXPECT_TRUE(CountsMatch(Pool, {&first, &second, &result}));
  }
}

// --- Identity arrays ---

TEST_F(FeatureListIdentityTest, ImplementationListHoldsEachElementsIdentity) {
  TestList list = Build({A, TT, kNull, Z, T});
  // Every prefix length is tried, from 0 up to the full size of 5.
  for (int count = 0; count <= list.Size(); ++count) {
    SCOPED_TRACE("count " + std::to_string(count));
    // The call supplies the array and the test frees it. The entries carry no reference, since
    // each query is matched by a release within the call, so deleting the array is all the cleanup
    // there is. For a count of 4 the cost is 3 queries and 2 releases.
    IUnknown** identities = nullptr;
    CallCounts before = Pool.Total();
    list.GetImplementationList(count, identities);
    const std::vector<IUnknown*> expected = {Pool[A].IdentityPointer(), Pool[T].IdentityPointer(),
                                             nullptr, nullptr, Pool[T].IdentityPointer()};
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(identities[k], expected[static_cast<size_t>(k)]) << "entry " << k;
    EXPECT_EQ(Delta(Pool.Total(), before), IdentityCost(Slice({A, TT, kNull, Z, T}, 1, count)));
    delete[] identities;
  }
  EXPECT_TRUE(CountsMatch(Pool, {&list}));
}

} // namespace
