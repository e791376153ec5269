// Members that release elements, given an argument that a released element owns, or whose
// releases run destructors that edit another list: the argument is read before the release
// that would invalidate it, and every count ends exact.
#include "ZYMOwnerFeature.h"
#include "ZYMTestList.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;
constexpr int A = 0, B = 1, C = 2, D = 3;

// What a case builds and what it expects: `L` is the list operated on, `O` another list
// (an argument, or a list that a destructor edits).
struct World {
  FeaturePool& Pool;
  TestList L;
  TestList O;

  // A new owner appended to `L`, which then holds its only reference.
  OwnerFeature* AppendOwner() {
    OwnerFeature* owner = nullptr;
    L.Append(OwnerFeature::Make(owner));
    return owner;
  }
  // The same, for an owner standing for pool object `iMain`: a separately counted interface
  // of it, with its identity.
  OwnerFeature* AppendOwnerOf(int iMain) {
    OwnerFeature* owner = AppendOwner();
    owner->Main = Pool.Feature(iMain);
    return owner;
  }
  // The list's own operator=, from any list.
  void AssignToL(const ZYMListValZYMIMmiMechanicalFeature_var& iFrom) {
    static_cast<ZYMListValZYMIMmiMechanicalFeature_var&>(L) = iFrom;
  }
  void Fill(ZYMListValZYMIMmiMechanicalFeature_var& ioList, const Ids& iIds) {
    for (int id : iIds)
      ioList.Append(id == kNull ? Feature_var() : Pool.Feature(id));
  }
};

struct OwnerCase {
  const char* Name;
  std::function<void(World&)> Run; // builds, then calls the member under test
  Ids ExpectedL;
  Ids ExpectedO;
};

std::ostream& operator<<(std::ostream& ioStream, const OwnerCase& iCase) {
  return ioStream << iCase.Name;
}

const std::vector<OwnerCase>& OwnerCases() {
  static const std::vector<OwnerCase> cases = {
      // --- an argument owned by a released element ---
      {"ReplaceByTheReplacedNodesSuccessor",
       [](World& w) {
         OwnerFeature* node = w.AppendOwner();
         node->Next = w.Pool.Feature(C);
         w.Fill(w.L, {B});
         w.L.Replace(1, node->Next);
       },
       {C, B},
       {}},
      {"ReplaceByAChildOfTheReplacedNode",
       [](World& w) {
         w.Fill(w.L, {A});
         OwnerFeature* node = w.AppendOwner();
         w.Fill(node->Children, {B, C, D});
         w.L.Replace(2, node->Children[2]);
       },
       {A, C},
       {}},
      {"AssignChildrenOfTheOnlyElementGrowingFromTheSmallBuffer",
       [](World& w) {
         OwnerFeature* node = w.AppendOwner();
         w.Fill(node->Children, {A, B, C});
         w.AssignToL(node->Children);
       },
       {A, B, C},
       {}},
      {"AssignChildrenGrowingABlock",
       [](World& w) {
         w.Fill(w.L, {B});
         OwnerFeature* node = w.AppendOwner();
         w.Fill(node->Children, {D, A, B, C});
         w.AssignToL(node->Children);
       },
       {D, A, B, C},
       {}},
      {"AssignChildrenWithinTheCapacity",
       [](World& w) {
         w.L.Max(4);
         w.Fill(w.L, {B});
         OwnerFeature* node = w.AppendOwner();
         w.Fill(w.L, {D});
         w.Fill(node->Children, {A, C});
         w.AssignToL(node->Children);
         EXPECT_EQ(w.L.Capacity(), 4);
       },
       {A, C},
       {}},
      {"AssignChildrenWithinTheCapacityKeepingManyAside",
       [](World& w) {
         OwnerFeature* node = w.AppendOwner();
         w.Fill(w.L, Ids(399, B));
         w.Fill(node->Children, Ids(300, C));
         w.AssignToL(node->Children);
         EXPECT_EQ(w.L.Capacity(), 512);
       },
       Ids(300, C),
       {}},
      {"RemoveTheListOfTheRemovedInterface",
       [](World& w) {
         w.Fill(w.L, {B});
         OwnerFeature* face = w.AppendOwnerOf(A);
         w.Fill(w.L, {C});
         w.Fill(face->Children, {A, D, C});
         EXPECT_EQ(w.L.Remove(face->Children), 2);
       },
       {B},
       {}},
      {"RemoveValueOwnedByTheRemovedInterface",
       [](World& w) {
         w.Fill(w.L, {B});
         OwnerFeature* face = w.AppendOwnerOf(A);
         face->Next = w.Pool.Feature(A);
         EXPECT_EQ(w.L.RemoveValue(face->Next), 2);
       },
       {B},
       {}},
      {"ShrinkingSizeWithAFillThatADroppedNodeOwns",
       [](World& w) {
         w.Fill(w.L, {B});
         OwnerFeature* node = w.AppendOwner();
         node->Next = w.Pool.Feature(C);
         w.L.Size(1, &node->Next);
       },
       {B},
       {}},
      {"RemoveDuplicatesDropsARepeatedInterface",
       [](World& w) {
         w.Fill(w.L, {A});
         w.AppendOwnerOf(A)->Next = w.Pool.Feature(C);
         w.Fill(w.L, {B});
         EXPECT_EQ(w.L.RemoveDuplicates(), 1);
       },
       {A, B},
       {}},
      {"AssignTheOneChildListOfTheOnlyElement",
       [](World& w) {
         w.Fill(w.AppendOwner()->Children, {A}); // L holds the owner's only reference
         w.AssignToL(static_cast<OwnerFeature*>(w.L[1].GetIUnknown())->Children);
       },
       {A},
       {}},
      // --- destructors run by the releases edit another list ---
      {"AssignFromAListThatAReleasedDestructorEmpties",
       [](World& w) {
         w.Fill(w.O, {A, B});
         w.AppendOwner()->OnDestroy = [&w] { w.O.RemoveAll(); };
         w.AssignToL(w.O);
       },
       {A, B},
       {}},
      {"ReplaceByAnElementOfAListThatTheReleasedDestructorEmpties",
       [](World& w) {
         w.Fill(w.O, {A, B, C});
         w.AppendOwner()->OnDestroy = [&w] { w.O.RemoveAll(); };
         w.L.Replace(1, w.O[3]);
       },
       {C},
       {}},
      {"RemoveAListThatTheReleasedDestructorEdits",
       [](World& w) {
         w.Fill(w.L, {B});
         w.AppendOwnerOf(A)->OnDestroy = [&w] { w.O.Replace(2, w.Pool.Feature(B)); };
         w.Fill(w.O, {A, D});
         EXPECT_EQ(w.L.Remove(w.O), 1);
       },
       {B},
       {A, B}},
      {"RemovePositionRunsADestructorThatGrowsAnotherList",
       [](World& w) {
         w.Fill(w.O, {A});
         w.AppendOwner()->OnDestroy = [&w] { w.Fill(w.O, {B, C}); };
         w.Fill(w.L, {D});
         w.L.RemovePosition(1);
       },
       {D},
       {A, B, C}},
      {"RemoveAllRunsDestructorsThatEditAnotherList",
       [](World& w) {
         w.Fill(w.O, {A, B});
         w.AppendOwner()->OnDestroy = [&w] { w.O.RemovePosition(1); };
         w.Fill(w.L, {C});
         w.AppendOwner()->OnDestroy = [&w] { w.Fill(w.O, {D}); };
         w.L.RemoveAll();
       },
       {},
       {B, D}},
      {"ShrinkingSizeRunsADestructorThatEditsAnotherList",
       [](World& w) {
         w.Fill(w.L, {A});
         w.AppendOwner()->OnDestroy = [&w] { w.Fill(w.O, {B}); };
         w.L.Size(1);
       },
       {A},
       {B}},
      {"DestroyingAListRunsADestructorThatEditsAnotherList",
       [](World& w) {
         w.Fill(w.O, {C});
         {
           TestList doomed;
           OwnerFeature* node = nullptr;
           doomed.Append(OwnerFeature::Make(node));
           node->OnDestroy = [&w] { w.O.Replace(1, w.Pool.Feature(D)); };
           w.Fill(node->Children, {A, B});
         }
       },
       {},
       {D}},
  };
  return cases;
}

class FeatureListReleaseTest : public FeaturePoolTest {};

class FeatureListOwnership : public FeaturePoolTest,
                             public ::testing::WithParamInterface<OwnerCase> {
protected:
  FeatureListOwnership() : _LiveAtStart(OwnerFeature::LiveCount()) {}
  void TearDown() override {
    EXPECT_EQ(OwnerFeature::LiveCount(), _LiveAtStart) << "an owner leaked";
    FeaturePoolTest::TearDown();
  }

private:
  int _LiveAtStart;
};

TEST_P(FeatureListOwnership, ArgumentsAreReadBeforeTheReleasesAndCountsEndExact) {
  const OwnerCase& c = GetParam();
  World world{Pool, TestList(), TestList()};
  c.Run(world);
  EXPECT_EQ(OwnerFeature::LiveCount(), 0) << "each owner goes with its last reference";
  EXPECT_TRUE(Holds(Pool, world.L, c.ExpectedL));
  EXPECT_TRUE(Holds(Pool, world.O, c.ExpectedO));
  EXPECT_TRUE(CountsMatch(Pool, {&world.L, &world.O}));
}

// RemovePosition closes the gap before it releases: a destructor run by that release finds
// the list whole, at its new size and without the removed element, wherever it stood.
TEST_F(FeatureListReleaseTest, RemovePositionReleasesWithTheListWhole) {
  for (int pos = 1; pos <= 3; ++pos) {
    SCOPED_TRACE("position " + std::to_string(pos));
    World world{Pool, MakeList(Pool, {A, B}), TestList()};
    OwnerFeature* node = nullptr;
    world.L.InsertAt(pos, OwnerFeature::Make(node)); // the list holds its only reference
    int seenSize = -1;
    Ids seen;
    node->OnDestroy = [&] {
      seenSize = world.L.Size();
      seen = Contents(Pool, world.L);
    };
    world.L.RemovePosition(pos);
    EXPECT_EQ(OwnerFeature::LiveCount(), 0) << "the release was not the last";
    EXPECT_EQ(seenSize, 2);
    EXPECT_EQ(seen, (Ids{A, B}));
    EXPECT_TRUE(Holds(Pool, world.L, {A, B}));
  }
}

INSTANTIATE_TEST_SUITE_P(OwnerCases, FeatureListOwnership, ::testing::ValuesIn(OwnerCases()),
                         [](const ::testing::TestParamInfo<OwnerCase>& iInfo) {
                           return std::string(iInfo.param.Name);
                         });

} // namespace
