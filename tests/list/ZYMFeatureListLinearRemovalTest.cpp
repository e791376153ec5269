// RemoveNulls and Remove of another list against a model of removal by searches from position
// 1: the elements left, the count, the order of the releases and the identity queries of each
// object; what a destructor run by a release sees of the list; and a throwing identity query.
#include "ZYMOwnerFeature.h"
#include "ZYMRemovalModel.h"
#include "ZYMTestList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

// Pool layout: plain features A..H (0..7); T, also a tool (8); Z, Y and X, whose identity
// query answers null (9..11); fillers (12..15), which no removal asks for.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4;
constexpr int T = 8, Z = 9, Y = 10, X = 11;
constexpr int TT = kViaTool + T; // T through its tool pointer
constexpr int kFirstFiller = 12, kFillers = 4;

// Remove of another list searches for fewer than 3 elements, or while the product of the two
// sizes is at most 1024, and computes each identity once otherwise.
Lookup LookupFor(const Ids& iList, const Ids& iSubstract) {
  const long long product =
      static_cast<long long>(iList.size()) * static_cast<long long>(iSubstract.size());
  return iSubstract.size() >= 3 && product > 1024 ? Lookup::IdentitiesOnce : Lookup::Searches;
}

// `iIds` followed by `iCount` fillers in turn: long enough for the table.
Ids Padded(Ids iIds, int iCount = 1100) {
  for (int i = 0; i < iCount; ++i)
    iIds.push_back(kFirstFiller + i % kFillers);
  return iIds;
}

std::string Describe(const Ids& iIds) {
  std::string text = std::to_string(iIds.size()) + " [";
  for (size_t i = 0; i < iIds.size() && i < 12; ++i)
    text += (i ? " " : "") + std::to_string(iIds[i]);
  return text + (iIds.size() > 12 ? " ...]" : "]");
}

// A feature whose identity query throws once armed; its storage belongs to the test.
struct QueryThrew {};
class ThrowingFeature final : public ZYMIMmiMechanicalFeature {
public:
  bool Armed = false;
  long RefCount = 1;

  using ZYMBaseUnknown::QueryInterface;
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    *oObject = nullptr;
    if (iIID == CLSID_ZYMBaseUnknown && Armed)
      throw QueryThrew{};
    if (iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown ||
        iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  unsigned long ZYM_STDCALL AddRef() override { return static_cast<unsigned long>(++RefCount); }
  unsigned long ZYM_STDCALL Release() override { return static_cast<unsigned long>(--RefCount); }
  const char* GetFeatureName() const override { return "throwing"; }
  int GetFeatureId() const override { return -3; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }
};

class LinearRemovalTest : public FeaturePoolTest {
protected:
  LinearRemovalTest() {
    Pool.Add(Facets::FeatureAndTool);
    for (int i = 0; i < 3; ++i)
      Pool.Add(Facets::Feature, Identity::Null);
    for (int i = 0; i < kFillers; ++i)
      Pool.Add();
  }

  Feature_var Var(int iId) const { return ElementOf(Pool, iId); }
  TestList Build(const Ids& iIds) const {
    TestList list;
    for (int id : iIds)
      list.Append(Var(id));
    return list;
  }

  // Runs `iRemoval` on `ioList` and checks the answer, the elements left, the element
  // releases (what `iElementReleases` picks from the release log, in order) and each object's
  // identity queries against `iExpected`.
  template <class Removal, class ElementReleases>
  void ExpectOutcome(const RemovalOutcome& iExpected, TestList& ioList, Removal iRemoval,
                     ElementReleases iElementReleases) {
    const size_t mark = Pool.LogMark();
    const std::vector<CallCounts> before = Pool.Snapshot();
    EXPECT_EQ(iRemoval(), iExpected.Count);
    EXPECT_TRUE(Holds(Pool, ioList, iExpected.After));
    EXPECT_EQ(iElementReleases(Pool.ReleasesSince(mark)), iExpected.Released);
    EXPECT_EQ(QueriesSince(Pool, before), iExpected.Queries);
  }

  // Remove of another list releases every element after its last query: the element releases
  // end the log.
  void ExpectRemove(const Ids& iList, const Ids& iSubstract) {
    SCOPED_TRACE(Describe(iList) + " minus " + Describe(iSubstract));
    RemovalModel model(Pool);
    RemovalOutcome expected = model.Remove(iList, iSubstract, Lookup::Searches);
    // The elements left, the count and the releases are the searches' whichever the lookup.
    expected.Queries = model.Remove(iList, iSubstract, LookupFor(iList, iSubstract)).Queries;
    TestList list = Build(iList), removed = Build(iSubstract);
    ExpectOutcome(
        expected, list, [&] { return list.Remove(removed); },
        [&](const Ids& iLog) {
          const size_t count = expected.Released.size();
          return iLog.size() < count ? iLog
                                     : Ids(iLog.end() - static_cast<long>(count), iLog.end());
        });
    EXPECT_TRUE(Holds(Pool, removed, RemovalModel::Owners(iSubstract)));
    EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
  }

  // RemoveNulls releases only objects of null identity, whose queries release nothing.
  void ExpectRemoveNulls(const Ids& iList) {
    SCOPED_TRACE(Describe(iList));
    RemovalModel model(Pool);
    TestList list = Build(iList);
    ExpectOutcome(
        model.RemoveNulls(iList), list, [&] { return list.RemoveNulls(); },
        [&](const Ids& iLog) {
          Ids elements;
          for (int id : iLog)
            if (id >= 0 && Pool[id].HasNullIdentity())
              elements.push_back(id);
          return elements;
        });
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
};

TEST_F(LinearRemovalTest, RemoveListMatchesTheSearchesShortAndLong) {
  struct Case {
    const char* Name;
    Ids List, Substract;
  };
  const std::vector<Case> cases = {
      {"nulls", {kNull, A, kNull, B}, {kNull, kNull, kNull}},
      {"null identities", {A, Z, kNull, Y, B}, {X, kNull, Z}},
      {"repeats", {A, B, A, C, A}, {A, A}},
      {"one object behind two pointers", {T, A, TT, B}, {TT, T, T}},
      {"an object twice in the other list", {C, A, B, A, C}, {A, C, A, C, C}},
      {"nothing in common", {A, B}, {D, E}},
      {"an empty list", {}, {A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectRemove(c.List, c.Substract);                // short: searches
    ExpectRemove(Padded(c.List), c.Substract);        // long: the table from 3 elements on
    ExpectRemove(Padded({}, 600), Padded(c.List, 2)); // the table, the fillers taken too
  }
}

TEST_F(LinearRemovalTest, RemoveListStopsAskingOnceTheListIsEmpty) {
  // Every element goes before C: C is never queried, as a search of an empty list asks
  // nothing.
  const Ids list = Repeated({A, B, kNull}, 600);
  Ids removed = Repeated({B, kNull, A}, 600);
  removed.push_back(C);
  ExpectRemove(list, removed);
}

TEST_F(LinearRemovalTest, RemoveListFromItselfEmptiesItWithoutQueries) {
  const Ids ids = Padded({A, kNull, TT});
  TestList list = Build(ids);
  const std::vector<CallCounts> before = Pool.Snapshot();
  const size_t mark = Pool.LogMark();
  EXPECT_EQ(list.Remove(list), static_cast<int>(ids.size()));
  EXPECT_TRUE(Holds(Pool, list, {}));
  EXPECT_TRUE(list.InSmallBuffer());
  Ids released = RemovalModel::Owners(ids);
  released.erase(released.begin() + 1); // the null
  EXPECT_EQ(Pool.ReleasesSince(mark), released);
  EXPECT_EQ(QueriesSince(Pool, before), std::vector<long>(static_cast<size_t>(Pool.Size()), 0));
}

TEST_F(LinearRemovalTest, RemoveNullsMatchesTheSearchesAcrossItsPasses) {
  // The first pass holds 64 non-null elements of null identity on the stack, later ones as
  // many as the passes before freed: the counts around those rooms, and several passes, give
  // what one search after another gives.
  Ids tail = {kNull, A, Z, kNull};
  std::vector<Ids> lists = {
      {kNull, A, kNull, kNull, B},
      {A, B, C},
      {},
      {kNull},
      {Z, A, kNull, Y, TT, X, kNull},
      Repeated({Z, A, Y, kNull, X, B, TT}, 400),
  };
  for (int held : {63, 64, 65, 128, 129}) {
    Ids ids = Repeated({Z, Y, X}, held);
    ids.insert(ids.end(), tail.begin(), tail.end());
    lists.push_back(ids);
  }
  for (const Ids& ids : lists)
    ExpectRemoveNulls(ids);
}

// A destructor that a release runs sees the list whole: each cell cleared before its release,
// no removed element among the elements, and the ones still to release in the slots freed.
class ReleaseViewTest : public LinearRemovalTest {
protected:
  struct View {
    Ids Elements;
    std::vector<IUnknown*> Tail; // the slots from the size on, up to `Until`
  };
  static View Look(const FeaturePool& iPool, const TestList& iList, int iUntil) {
    View view{Contents(iPool, iList), {}};
    for (int i = iList.RawSize(); i < iUntil; ++i)
      view.Tail.push_back(iList.SlotBits(i));
    return view;
  }
};

TEST_F(ReleaseViewTest, RemoveNullsReleasesIntoAWholeList) {
  // The owner answers Z's identity, null, and dies with its release. Zs before it fill the
  // first passes' room, which is on the stack; past 128 of them the pass that holds the owner
  // keeps it in the slots freed, with the Zs after it below, still to release.
  struct Case {
    int Before, After;
  };
  for (const Case& c : {Case{0, 0}, Case{70, 0}, Case{128, 20}}) {
    SCOPED_TRACE(std::to_string(c.Before) + " Z before, " + std::to_string(c.After) + " after");
    OwnerFeature* owner = nullptr;
    Feature_var held = OwnerFeature::Make(owner);
    owner->Main = Pool.Feature(Z);
    TestList list = Build(Repeated({Z}, c.Before));
    for (int id : {kNull, A, kNull})
      list.Append(Var(id));
    list.Append(held);
    for (int id : Repeated({Z}, c.After))
      list.Append(Var(id));
    for (int id : {kNull, B})
      list.Append(Var(id));
    held = Feature_var();
    bool ran = false;
    const IUnknown* ownerPointer = owner;
    owner->OnDestroy = [&] {
      ran = true;
      EXPECT_EQ(Contents(Pool, list), (Ids{A, B}));
      for (int i = 0; i < list.Capacity(); ++i) {
        EXPECT_NE(list.SlotBits(i), ownerPointer) << "slot " << i + 1;
        if (i >= list.RawSize() && list.SlotBits(i)) {
          EXPECT_EQ(Pool.IndexOf(list.SlotBits(i)), Z) << "slot " << i + 1;
        }
      }
    };
    EXPECT_EQ(list.RemoveNulls(), c.Before + c.After + 4);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Holds(Pool, list, {A, B}));
  }
}

TEST_F(ReleaseViewTest, RemoveListReleasesIntoAWholeListAfterReadingTheOtherOne) {
  // Two owners answer D's and E's identities; the first owns the list removed, which goes
  // with it, so that list must be read no more by then. With the fillers, that list's Cs take
  // the one C.
  for (int fillers : {0, 1100}) {
    SCOPED_TRACE(std::to_string(fillers) + " fillers");
    OwnerFeature *first = nullptr, *second = nullptr;
    Feature_var firstHeld = OwnerFeature::Make(first), secondHeld = OwnerFeature::Make(second);
    first->Main = Pool.Feature(D);
    second->Main = Pool.Feature(E);
    first->Children.Append(Pool.Feature(E));
    first->Children.Append(Pool.Feature(D));
    for (int i = 0; i < 1100 && fillers; ++i)
      first->Children.Append(Pool.Feature(C)); // long enough for the table, and none in it
    const Ids left = Padded({A, B, C}, fillers);
    TestList list = Build({A});
    list.Append(firstHeld);
    list.Append(Var(B));
    list.Append(secondHeld);
    list.Append(Var(C));
    for (size_t i = 3; i < left.size(); ++i)
      list.Append(Var(left[i]));
    firstHeld = secondHeld = Feature_var();
    const int end = list.RawSize();
    std::vector<View> views;
    first->OnDestroy = [&] { views.push_back(Look(Pool, list, end)); };
    second->OnDestroy = [&] { views.push_back(Look(Pool, list, end)); };
    const int removed = list.Remove(first->Children);
    ASSERT_EQ(views.size(), 2u) << "the second owner goes first, then the first";
    Ids expectedLeft = {A, B};
    if (fillers == 0)
      expectedLeft.push_back(C);
    else
      expectedLeft.insert(expectedLeft.end(), left.begin() + 3, left.end());
    EXPECT_EQ(removed, end - static_cast<int>(expectedLeft.size()));
    for (const View& view : views)
      EXPECT_EQ(view.Elements, expectedLeft);
    // At the second owner's release its cell, the last, is cleared; the first owner waits
    // below it, then goes cleared too.
    const int waiting = end - static_cast<int>(expectedLeft.size());
    ASSERT_EQ(views[0].Tail.size(), static_cast<size_t>(waiting));
    EXPECT_EQ(views[0].Tail.back(), nullptr);
    EXPECT_EQ(views[0].Tail[views[0].Tail.size() - 2], static_cast<IUnknown*>(first));
    std::vector<IUnknown*> lastTail(static_cast<size_t>(waiting), nullptr);
    if (fillers)
      lastTail[0] = Pool[C].Feature(); // removed third, released last
    EXPECT_EQ(views[1].Tail, lastTail);
    EXPECT_TRUE(Holds(Pool, list, expectedLeft));
  }
}

TEST_F(LinearRemovalTest, AThrowingQueryLeavesTheListWholeWithEveryReference) {
  struct Case {
    const char* Name;
    Ids List;
    Ids Substract;
    Ids After;    // the thrower where it stands
    Ids Released; // in order
  };
  constexpr int W = -2; // the throwing feature, as Contents names an object of no pool
  const std::vector<Case> cases = {
      // Searches: A goes, then the search for C reaches the thrower.
      {"in the list, searching", {A, B, W, C}, {A, C, E}, {B, W, C}, {A}},
      // The table asks the whole list first: nothing is removed.
      {"in the list, table", Padded({A, B, W, C}), {A, C, E}, Padded({A, B, W, C}), {}},
      {"in the other list, searching", {A, B, C, D}, {C, A, W, B}, {B, D}, {C, A}},
      {"in the other list, table", Padded({A, B, C, D}), {C, A, W, B}, Padded({B, D}), {C, A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ThrowingFeature thrower;
    auto build = [&](const Ids& iIds) {
      TestList list;
      for (int id : iIds)
        list.Append(id == W ? Feature_var(static_cast<IUnknown*>(&thrower)) : Var(id));
      return list;
    };
    {
      TestList list = build(c.List), removed = build(c.Substract);
      thrower.Armed = true;
      const size_t mark = Pool.LogMark();
      EXPECT_THROW(list.Remove(removed), QueryThrew);
      thrower.Armed = false;
      Ids released = Pool.ReleasesSince(mark);
      // Only the removed elements are released (the objects before the thrower were asked
      // and released their answers first).
      if (released.size() >= c.Released.size())
        released.erase(released.begin(), released.end() - static_cast<long>(c.Released.size()));
      EXPECT_EQ(released, c.Released);
      EXPECT_TRUE(Holds(Pool, list, c.After));
      EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
    }
    EXPECT_EQ(thrower.RefCount, 1);
  }
}

TEST_F(LinearRemovalTest, AThrowingQueryKeepsWhatRemoveNullsDidBeforeIt) {
  // The Zs before the thrower go, in any pass; the thrower and what follows it stay.
  for (int zs : {2, 70}) {
    SCOPED_TRACE(std::to_string(zs) + " Z first");
    ThrowingFeature thrower;
    {
      TestList list = Build(Repeated({Z, kNull, A}, zs * 3));
      list.Append(Feature_var(static_cast<IUnknown*>(&thrower)));
      for (int id : {kNull, Y})
        list.Append(Var(id));
      thrower.Armed = true;
      const size_t mark = Pool.LogMark();
      EXPECT_THROW(list.RemoveNulls(), QueryThrew);
      thrower.Armed = false;
      Ids zReleases;
      for (int id : Pool.ReleasesSince(mark))
        if (id == Z || id == Y)
          zReleases.push_back(id);
      EXPECT_EQ(zReleases, Repeated({Z}, zs));
      Ids after = Repeated({A}, zs);
      after.insert(after.end(), {-2, kNull, Y});
      EXPECT_TRUE(Holds(Pool, list, after));
      EXPECT_TRUE(CountsMatch(Pool, {&list}));
    }
    EXPECT_EQ(thrower.RefCount, 1);
  }
}

} // namespace
