// The feature list's storage, construction, copy, assignment and editing by position, checked
// against a vector of pool indices and the reference counts it implies.
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;

// Runs the list's constructors, assignments and positional edits and compares each result with a
// vector of pool indices given the same change. A typical test builds a list with MakeList,
// performs one operation, then checks the elements with Holds and the reference counts with
// CountsMatch, to which it passes the lists still alive. Tests concerned with release order take a
// LogMark just before the operation and read ReleasesSince after it, which keeps the releases of
// the setup out. Capacity 1 means that the single slot inside the list object is in use, and any
// larger capacity means a separate block. Positions count from 1, while vector offsets and pool
// indices count from 0.
class FeatureListTest : public FeaturePoolTest {
protected:
  // Ten features have indices 0 to 9, which makes X the last of them.
  explicit FeatureListTest(int iPoolSize = 10) : FeaturePoolTest(iPoolSize) {}
  static constexpr int X = 9; // the object inserted or stored by the editing tests

  // Range(3) gives {0, 1, 2}; a count of zero gives an empty vector.
  static Ids Range(int iCount) {
    Ids ids;
    for (int i = 0; i < iCount; ++i)
      ids.push_back(i);
    return ids;
  }
  // Compares addresses: storage that starts within the bytes of the list object is the small
  // buffer, anything else is a separate block. The end is exclusive, so a block directly behind
  // the object does not count as inside.
  static bool InsideObject(const TestList& iList) {
    const char* slot = reinterpret_cast<const char*>(iList.Storage());
    const char* object = reinterpret_cast<const char*>(&iList);
    return slot >= object && slot < object + sizeof iList;
  }
};

// --- Construction and storage modes ---

struct ConstructCase {
  int Count;
  // A value of 1 also tells the test to expect the storage inside the object.
  int ExpectedCapacity;
};

class FeatureListConstruct : public FeatureListTest,
                             public ::testing::WithParamInterface<ConstructCase> {};

TEST_P(FeatureListConstruct, CountSelectsSmallBufferOrExactBlock) {
  const ConstructCase& c = GetParam();
  TestList one(c.Count);
  TestList twoZero(c.Count, 0);
  // The second constructor argument must make no difference: 0 and 77 have to give the same size
  // and capacity as leaving it out.
  TestList twoOther(c.Count, 77);
  for (const TestList* list : {&one, &twoZero, &twoOther}) {
    EXPECT_EQ(list->Size(), 0);
    EXPECT_EQ(list->Capacity(), c.ExpectedCapacity);
    EXPECT_EQ(InsideObject(*list), c.ExpectedCapacity == 1);
    EXPECT_TRUE(list->Invariants());
  }
}

// Counts below 2, negative ones included, end in the one built-in slot. From 2 on the block is
// exact: 5 gives 5 slots, not the 8 that doubling would reach.
INSTANTIATE_TEST_SUITE_P(Counts, FeatureListConstruct,
                         ::testing::Values(ConstructCase{INT_MIN, 1}, ConstructCase{-3, 1},
                                           ConstructCase{0, 1}, ConstructCase{1, 1},
                                           ConstructCase{2, 2}, ConstructCase{5, 5}));

TEST_F(FeatureListTest, DefaultListIsEmptyInsideTheObject) {
  TestList list;
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.Capacity(), 1);
  EXPECT_EQ(TestList::SmallBufferSize(), 1);
  EXPECT_TRUE(InsideObject(list));
  // The built-in slot has to read as null while no element is in it.
  EXPECT_EQ(list.SmallBufferBits(), nullptr);
}

TEST_F(FeatureListTest, OneAtATimeGrowthDoubles) {
  // Append and front insertion share the doubling rule; capacities after each added element.
  const std::vector<int> expected = {1, 2, 4, 4, 8, 8, 8, 8, 16, 16};
  TestList appended, inserted;
  Ids appendOracle, insertOracle;
  for (int i = 0; i < 10; ++i) {
    appended.Append(Pool.Feature(i));
    appendOracle.push_back(i);
    // Inserting at the front moves all earlier elements each time, so this list ends up reversed:
    // after three rounds it holds 2, 1, 0.
    inserted.InsertAt(1, Pool.Feature(i));
    insertOracle.insert(insertOracle.begin(), i);
    // The fifth element, for example, finds all 4 slots full and takes the capacity to 8, where it
    // stays up to the eighth.
    EXPECT_EQ(appended.Capacity(), expected[static_cast<size_t>(i)]) << "append " << i + 1;
    EXPECT_EQ(inserted.Capacity(), expected[static_cast<size_t>(i)]) << "insert " << i + 1;
    // ASSERT stops at the first mismatch, because every later round builds on this state.
    ASSERT_TRUE(Holds(Pool, appended, appendOracle));
    ASSERT_TRUE(Holds(Pool, inserted, insertOracle));
    ASSERT_TRUE(CountsMatch(Pool, {&appended, &inserted}));
  }
}

TEST_F(FeatureListTest, RangeForVisitsEveryElementInOrderWithoutCalls) {
  // Small buffer, exact block and doubled block, each with a null element; the loop must see
  // the slots themselves (no copy, so no reference call) on a list and on a const list.
  for (const Ids& ids : {Ids{}, Ids{kNull}, Ids{3}, Ids{0, kNull, 2}, Ids{4, 1, 1, kNull, 7}}) {
    TestList list = MakeList(Pool, ids);
    const TestList& constList = list;
    std::vector<const ZYMIMmiMechanicalFeature_var*> seen, seenConst;
    // Addresses are collected instead of values, so a loop that handed out copies would fail the
    // comparison with the slots below.
    for (ZYMIMmiMechanicalFeature_var& f : list)
      seen.push_back(&f);
    for (const ZYMIMmiMechanicalFeature_var& f : constList)
      seenConst.push_back(&f);
    // The loop below indexes seen by the expected count, so a length mismatch has to end the test
    // here.
    ASSERT_EQ(seen.size(), ids.size());
    EXPECT_EQ(seen, seenConst);
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(seen[i], &list[static_cast<int>(i) + 1]) << "position " << i + 1;
    EXPECT_TRUE(Holds(Pool, list, ids));
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_F(FeatureListTest, FirstElementGoesIntoTheSmallBuffer) {
  TestList appended, inserted;
  appended.Append(Pool.Feature(0));
  inserted.InsertAt(1, Pool.Feature(1));
  for (const TestList* list : {&appended, &inserted}) {
    // One element fits the built-in slot, so neither way of adding it may allocate a block.
    EXPECT_TRUE(InsideObject(*list));
    EXPECT_EQ(list->Capacity(), 1);
  }
  EXPECT_TRUE(Holds(Pool, appended, {0}));
  EXPECT_TRUE(Holds(Pool, inserted, {1}));
  EXPECT_TRUE(CountsMatch(Pool, {&appended, &inserted}));
}

// --- Bulk operations size the storage exactly ---

struct BulkCase {
  const char* Name;
  Ids Initial;
  int InitialCapacity; // 0: whatever appending one by one gives
  // Operations that build a second list do so as a temporary, which is gone before the counts are
  // checked; only the tested list's references may remain.
  std::function<void(TestList&, FeaturePool&)> Operation;
  Ids Expected;
  int ExpectedCapacity;
};

TEST_F(FeatureListTest, BulkOperationsSizeTheStorageExactly) {
  const std::vector<BulkCase> cases = {
      {"Append list of 3 to 2 in capacity 4",
       {0, 1},
       4,
       [](TestList& l, FeaturePool& p) {
         // 2 + 3 elements need 5 slots and the block grows to just that, where appending one at a
         // time would double 4 to 8.
         l.Append(MakeList(p, {2, 3, 4}));
       },
       {0, 1, 2, 3, 4},
       5},
      {"Append list within capacity",
       {0},
       4,
       [](TestList& l, FeaturePool& p) {
         // 1 + 2 = 3 elements fit the 4 slots, so the block stays, and the null is appended like
         // any other element.
         l.Append(MakeList(p, {1, kNull}));
       },
       {0, 1, kNull},
       4},
      {"Append list to a small buffer",
       {0},
       0,
       [](TestList& l, FeaturePool& p) { l.Append(MakeList(p, {1})); },
       {0, 1},
       2},
      {"Append empty list",
       {0, 1, 2},
       0,
       [](TestList& l, FeaturePool&) { l.Append(TestList()); },
       {0, 1, 2},
       4},
      {"Max above capacity", {0, 1}, 0, [](TestList& l, FeaturePool&) { l.Max(7); }, {0, 1}, 7},
      {"Max at capacity", {0, 1, 2}, 0, [](TestList& l, FeaturePool&) { l.Max(4); }, {0, 1, 2}, 4},
      {"Max below capacity",
       {0, 1, 2},
       8,
       [](TestList& l, FeaturePool&) { l.Max(2); },
       {0, 1, 2},
       8},
      {"Max zero and negative",
       {0},
       0,
       [](TestList& l, FeaturePool&) {
         // Max only ever raises the capacity, so requests below the current one, negative ones
         // included, do nothing.
         l.Max(0);
         l.Max(-5);
       },
       {0},
       1},
      {"Size past capacity, no fill",
       {0, 1, 2},
       0,
       [](TestList& l, FeaturePool&) { l.Size(6); },
       {0, 1, 2, kNull, kNull, kNull},
       6},
      {"Size within capacity, no fill",
       {0},
       4,
       [](TestList& l, FeaturePool&) { l.Size(3); },
       {0, kNull, kNull},
       4},
      {"Size past capacity with a fill",
       {0},
       0,
       [](TestList& l, FeaturePool& p) {
         // This smart pointer holds a reference of its own, which ends with the lambda; what
         // remains is one reference for each of the three filled slots.
         Feature_var fill = p.Feature(5);
         l.Size(4, &fill);
       },
       {0, 5, 5, 5},
       4},
      {"Size with a null fill value",
       {0},
       0,
       [](TestList& l, FeaturePool&) {
         // A pointer to a null element must give the same null slots as passing no fill at all.
         Feature_var fill;
         l.Size(3, &fill);
       },
       {0, kNull, kNull},
       3},
      {"Size to the same count",
       {0, 1, 2},
       0,
       [](TestList& l, FeaturePool& p) {
         // The count stays at 3, so no slot is added and feature 5 must not appear.
         Feature_var fill = p.Feature(5);
         l.Size(3, &fill);
       },
       {0, 1, 2},
       4},
      {"Size shrinking keeps capacity",
       {0, 1, 2, 3, 4},
       0,
       [](TestList& l, FeaturePool&) { l.Size(2); },
       {0, 1},
       8},
      {"Size zero keeps capacity",
       {0, 1, 2, 3, 4},
       0,
       [](TestList& l, FeaturePool&) { l.Size(0); },
       {},
       8},
      {"Assign 10 to capacity 16",
       {0, 1, 2},
       16,
       [](TestList& l, FeaturePool& p) {
         // Ten elements fit the existing 16 slots, so assignment reuses the block and keeps its
         // capacity.
         l = MakeList(p, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       16},
      {"Assign 10 to capacity 4",
       {0, 1, 2},
       4,
       [](TestList& l, FeaturePool& p) {
         // Ten elements do not fit 4 slots, so the new block has exactly 10, not the 16 that
         // repeated doubling would reach.
         l = MakeList(p, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       10},
      {"Assign 2 to a small buffer",
       {4},
       0,
       [](TestList& l, FeaturePool& p) {
         // Two elements no longer fit the built-in slot, so the list moves to a block of two, even
         // though one of them is null.
         l = MakeList(p, {5, kNull});
       },
       {5, kNull},
       2},
      {"Assign empty keeps block",
       {0, 1, 2},
       0,
       [](TestList& l, FeaturePool&) { l = TestList(); },
       {},
       4},
      {"Assign 1 to a small buffer",
       {3},
       0,
       [](TestList& l, FeaturePool& p) { l = MakeList(p, {3}); },
       {3},
       1},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // With an initial capacity of 0 the doubling rule decides: three elements give 4 and five give
    // 8, and the expected capacities of the cases that keep their storage rest on those figures.
    TestList list = MakeList(Pool, c.Initial, c.InitialCapacity);
    c.Operation(list, Pool);
    EXPECT_TRUE(Holds(Pool, list, c.Expected));
    EXPECT_EQ(list.Capacity(), c.ExpectedCapacity);
    EXPECT_EQ(InsideObject(list), c.ExpectedCapacity == 1);
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

// --- Copy construction ---

struct CopyCase {
  Ids Source;
  int SourceCapacity;
  int ExpectedCapacity;
};

TEST_F(FeatureListTest, CopyHoldsTheSameElementsInExactStorage) {
  // The copy's capacity follows the source's size and not its capacity: three elements in 8 slots
  // copy into 3, and an empty list with 8 slots copies into the built-in slot.
  const std::vector<CopyCase> cases = {
      {{}, 8, 1},      {{0}, 0, 1}, {{kNull}, 4, 1}, {{0, 1, 2}, 8, 3}, {{0, kNull, 0, 2}, 0, 4},
      {Range(9), 0, 9}};
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Source));
    TestList source = MakeList(Pool, c.Source, c.SourceCapacity);
    // Taken after the source is built, so that only calls made by the copy itself can change the
    // total.
    CallCounts before = Pool.Total();
    TestList copy(source);
    EXPECT_TRUE(Holds(Pool, copy, c.Source));
    EXPECT_TRUE(Holds(Pool, source, c.Source));
    EXPECT_EQ(copy.Capacity(), c.ExpectedCapacity);
    EXPECT_EQ(InsideObject(copy), c.ExpectedCapacity == 1);
    EXPECT_EQ(Pool.Total().Releases, before.Releases); // a copy gives nothing up
    EXPECT_TRUE(CountsMatch(Pool, {&source, &copy}));
  }
}

TEST_F(FeatureListTest, AssigningAListToItselfChangesNothing) {
  for (const Ids& ids : {Ids{}, Ids{0}, Ids{0, kNull, 1}, Range(5)}) {
    TestList list = MakeList(Pool, ids);
    int capacity = list.Capacity();
    // SlotBits counts from 0, so this is the first element's pointer, or null for the empty list.
    IUnknown* before = list.SlotBits(0);
    std::vector<CallCounts> counts = Pool.Snapshot();
    TestList& self = list;
    EXPECT_EQ(&(list = self), &list);
    // Snapshots compare call counts and not just balances, so even a matching pair of AddRef and
    // Release would fail here.
    EXPECT_EQ(Pool.Snapshot(), counts) << "self-assignment made reference calls";
    EXPECT_TRUE(Holds(Pool, list, ids));
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_EQ(list.SlotBits(0), before);
  }
}

TEST_F(FeatureListTest, AssignmentSharingElementsWithTheTargetKeepsThemAlive) {
  TestList target = MakeList(Pool, {0, 1, 2});
  TestList source = MakeList(Pool, {2, 0, 0});
  target = source;
  EXPECT_TRUE(Holds(Pool, target, {2, 0, 0}));
  // Afterwards the two lists hold feature 0 four times and feature 2 twice, and feature 1 has lost
  // its only holder.
  EXPECT_TRUE(CountsMatch(Pool, {&target, &source}));
}

TEST_F(FeatureListTest, AssignmentReleasesEveryOldElementLastToFirstAfterTheStores) {
  // Old elements go from the last to the first, also those whose slot gets the same pointer
  // back, and each only once every store is done: [A, B, C] over [A, B, C, D, E, F, G, H, A, B]
  // releases C, B, A. Within the capacity (several kept aside), growing, and from the small
  // buffer.
  struct Case {
    Ids Target;
    int Capacity;
    Ids Source;
    // Pool indices in the order of their releases. For {0, 1, 2, 3} = {0, 4, 2} they are 3, 2, 1,
    // 0, although 0 and 2 return to the slots they had.
    Ids Releases;
  };
  const Ids abc{0, 1, 2}, aToHab{0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
  const std::vector<Case> cases = {
      {abc, 16, aToHab, {2, 1, 0}},
      {abc, 0, aToHab, {2, 1, 0}},
      {{0, 1, 2, 3}, 0, {0, 4, 2}, {3, 2, 1, 0}},
      {{0, 1, 2, 3}, 0, {0, 4, 2, kNull, 5}, {3, 2, 1, 0}},
      {{0}, 0, {0, 1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Target) + " = " + ::testing::PrintToString(c.Source));
    TestList target = MakeList(Pool, c.Target, c.Capacity);
    TestList source = MakeList(Pool, c.Source);
    // Taken once both lists exist, so that releases made while building them stay out of the
    // comparison.
    size_t mark = Pool.LogMark();
    target = source;
    EXPECT_EQ(Pool.ReleasesSince(mark), c.Releases);
    // Becomes the latest tick at which an element of the source gained a reference, which is when
    // the last store happened. Nulls are skipped because they have no pool entry and gain no
    // reference.
    unsigned long long lastStore = 0;
    for (int id : c.Source)
      if (id != kNull)
        lastStore = std::max(lastStore, Pool[id].LastAddRefTick());
    // Starting at the mark limits the check to releases made by the assignment; each must carry a
    // later tick than the last store.
    for (size_t i = mark; i < ReleaseLog().size(); ++i)
      EXPECT_GT(ReleaseLog()[i].Tick, lastStore) << "a release before the last store";
    EXPECT_TRUE(Holds(Pool, target, c.Source));
    EXPECT_TRUE(CountsMatch(Pool, {&target, &source}));
  }
}

// --- Release orders ---

struct ReleaseOrderCase {
  const char* Name;
  std::function<void(TestList*&, const TestList&)> Operation; // may delete the list
  // Nulls cause no release, so the six-element list yields at most five entries.
  Ids ExpectedReleases;
};

TEST_F(FeatureListTest, ReleaseOrders) {
  // The list is [A, B, null, C, D, E] on the heap; each case empties part of it.
  const std::vector<ReleaseOrderCase> cases = {
      {"destructor: last to first",
       [](TestList*& l, const TestList&) {
         // Clearing the caller's pointer makes the test skip the count check and turns its final
         // delete into a no-op.
         delete l;
         l = nullptr;
       },
       {4, 3, 2, 1, 0}},
      {"operator=: last to first",
       [](TestList*& l, const TestList& other) { *l = other; },
       {4, 3, 2, 1, 0}},
      {"RemoveAll(ReleaseAllocation): first to last",
       [](TestList*& l, const TestList&) { l->RemoveAll(ZYMCollec::ReleaseAllocation); },
       {0, 1, 2, 3, 4}},
      {"RemoveAll(KeepAllocation): first to last",
       [](TestList*& l, const TestList&) { l->RemoveAll(ZYMCollec::KeepAllocation); },
       {0, 1, 2, 3, 4}},
      {"shrinking Size: first to last",
       [](TestList*& l, const TestList&) { l->Size(2); },
       {2, 3, 4}},
  };
  for (const ReleaseOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The temporary from MakeList dies at the end of this statement, before the mark, so its own
    // releases are not counted.
    TestList* list = new TestList(MakeList(Pool, {0, 1, kNull, 2, 3, 4}));
    // Feature 6 is not in the list under test, so the releases seen after the assignment can only
    // be those of old elements.
    const TestList other = MakeList(Pool, {6});
    size_t mark = Pool.LogMark();
    c.Operation(list, other);
    // For the shrinking case, Size(2) keeps 0 and 1, passes over the null in slot 3 and releases
    // 2, 3 and 4 in that order.
    EXPECT_EQ(Pool.ReleasesSince(mark), c.ExpectedReleases);
    if (list) {
      EXPECT_TRUE(CountsMatch(Pool, {list, &other}));
    }
    delete list;
  }
}

// --- RemoveAll modes ---

TEST_F(FeatureListTest, RemoveAllReleasesStorageOnlyForModeOne) {
  // Only the value 1 gives the block back. The others, including 7 and -1, must all behave like
  // keeping it.
  for (int mode : {1, 0, 7, -1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Asking for 8 slots makes the outcomes easy to tell apart: 8 if the block was kept, 1 if the
    // list went back to its built-in slot.
    TestList list = MakeList(Pool, {0, 1, kNull, 2, 3}, 8);
    list.RemoveAll(static_cast<ZYMCollec::MemoryHandling>(mode));
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.Capacity(), mode == 1 ? 1 : 8);
    EXPECT_EQ(InsideObject(list), mode == 1);
    EXPECT_EQ(list.SmallBufferBits(), nullptr);
    EXPECT_TRUE(list.Invariants()); // every slot null
    // Checked while the list is still alive, so the references must have been given up by
    // RemoveAll and not by the destructor.
    EXPECT_TRUE(Pool.AllAtStart());
    list.Append(Pool.Feature(5)); // the emptied storage is usable again
    EXPECT_TRUE(Holds(Pool, list, {5}));
  }
}

TEST_F(FeatureListTest, RemoveAllOnTheSmallBufferClearsIt) {
  // There is no separate block to keep or release here, so both modes must end in the same state.
  for (int mode : {1, 0}) {
    TestList list = MakeList(Pool, {3});
    list.RemoveAll(static_cast<ZYMCollec::MemoryHandling>(mode));
    EXPECT_TRUE(Holds(Pool, list, {}));
    EXPECT_EQ(list.SmallBufferBits(), nullptr);
    EXPECT_TRUE(InsideObject(list));
    EXPECT_TRUE(Pool.AllAtStart());
  }
}

TEST_F(FeatureListTest, NullElementsAreNeverReleased) {
  TestList list = MakeList(Pool, {kNull, 0, kNull, kNull});
  // Each step drops one null: the removal leaves {0, null, null}, the replacement {0, 1, null} and
  // the shrink {0, 1}. A release through any of them would be a call on a null pointer.
  list.RemovePosition(1);
  list.Replace(2, Pool.Feature(1));
  list.Size(2);
  EXPECT_TRUE(Holds(Pool, list, {0, 1}));
  size_t mark = Pool.LogMark();
  list.RemoveAll(ZYMCollec::ReleaseAllocation);
  EXPECT_EQ(Pool.ReleasesSince(mark), (Ids{0, 1}));
}

// --- Positional editing over sizes that straddle the small buffer ---

// Sizes on both sides of every doubling edge up to 17: full at 1, 2, 4, 8 and 16, and one past.
class FeatureListBySize : public FeatureListTest, public ::testing::WithParamInterface<int> {
protected:
  static constexpr int kLargestSize = 17;
  static constexpr int X = kLargestSize; // past every element of Range(N())
  // The largest list uses features 0 to 16 and X is 17, so the pool needs 18.
  FeatureListBySize() : FeatureListTest(kLargestSize + 1) {}
  int N() const { return GetParam(); }
  // The capacity expected after one more element, so it has to be called before the edit. A full
  // list doubles, 4 of 4 giving 8; one with room keeps its block, 5 of 8 staying at 8; the empty
  // list stays at 1.
  static int Grown(const TestList& iList) {
    return iList.Size() == iList.Capacity() ? 2 * iList.Capacity() : iList.Capacity();
  }
};

TEST_P(FeatureListBySize, InsertAtEveryPosition) {
  // Position N() + 1 is valid and appends; for the empty list it is the only position.
  for (int pos = 1; pos <= N() + 1; ++pos) {
    SCOPED_TRACE("InsertAt " + std::to_string(pos));
    TestList list = MakeList(Pool, Range(N()));
    int capacity = Grown(list);
    list.InsertAt(pos, Pool.Feature(X));
    Ids oracle = Range(N());
    // Position 1 is offset 0 in the vector, hence the minus one.
    oracle.insert(oracle.begin() + (pos - 1), X);
    EXPECT_TRUE(Holds(Pool, list, oracle));
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_P(FeatureListBySize, InsertAfterEveryPosition) {
  // Position 0 inserts at the front and N() at the end.
  for (int pos = 0; pos <= N(); ++pos) {
    SCOPED_TRACE("InsertAfter " + std::to_string(pos));
    TestList list = MakeList(Pool, Range(N()));
    list.InsertAfter(pos, Feature_var());
    Ids oracle = Range(N());
    // InsertAfter(pos) puts the element at position pos + 1, which is offset pos, so nothing is
    // subtracted here.
    oracle.insert(oracle.begin() + pos, kNull);
    EXPECT_TRUE(Holds(Pool, list, oracle));
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_P(FeatureListBySize, ReplaceEveryPosition) {
  for (int pos = 1; pos <= N(); ++pos) {
    for (int value : {X, kNull}) {
      SCOPED_TRACE("Replace " + std::to_string(pos) + " by " + std::to_string(value));
      TestList list = MakeList(Pool, Range(N()));
      size_t mark = Pool.LogMark();
      list.Replace(pos, value == kNull ? Feature_var() : Pool.Feature(value));
      Ids oracle = Range(N());
      oracle[static_cast<size_t>(pos - 1)] = value;
      EXPECT_TRUE(Holds(Pool, list, oracle));
      Ids released = Pool.ReleasesSince(mark);
      // Only the displaced feature is counted, because the temporary made from Pool.Feature(X) may
      // log a release of its own. The elements are distinct, so exactly one release is due.
      EXPECT_EQ(std::count(released.begin(), released.end(), pos - 1), 1);
      EXPECT_TRUE(CountsMatch(Pool, {&list}));
    }
  }
}

TEST_P(FeatureListBySize, RemovePositionEveryPosition) {
  for (int pos = 1; pos <= N(); ++pos) {
    SCOPED_TRACE("RemovePosition " + std::to_string(pos));
    TestList list = MakeList(Pool, Range(N()));
    int capacity = list.Capacity();
    size_t mark = Pool.LogMark();
    list.RemovePosition(pos);
    Ids oracle = Range(N());
    oracle.erase(oracle.begin() + (pos - 1));
    EXPECT_TRUE(Holds(Pool, list, oracle)); // includes: the vacated last slot is null
    // The list must equal this one entry: closing the gap has to move the pointers along without
    // releasing any element that stays.
    EXPECT_EQ(Pool.ReleasesSince(mark), (Ids{pos - 1}));
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_P(FeatureListBySize, SwapEveryPairWithoutReferenceCalls) {
  for (int pos1 = 1; pos1 <= N(); ++pos1) {
    for (int pos2 = 1; pos2 <= N(); ++pos2) {
      SCOPED_TRACE("Swap " + std::to_string(pos1) + ", " + std::to_string(pos2));
      TestList list = MakeList(Pool, Range(N()));
      // Swapping exchanges the pointers in place, so no call count may move, not even in balanced
      // pairs; a position swapped with itself is included.
      std::vector<CallCounts> counts = Pool.Snapshot();
      list.Swap(pos1, pos2);
      Ids oracle = Range(N());
      std::swap(oracle[static_cast<size_t>(pos1 - 1)], oracle[static_cast<size_t>(pos2 - 1)]);
      EXPECT_TRUE(Holds(Pool, list, oracle));
      EXPECT_EQ(Pool.Snapshot(), counts);
    }
  }
}

TEST_P(FeatureListBySize, IndexingReachesTheSlot) {
  TestList list = MakeList(Pool, Range(N()));
  const TestList& constList = list;
  for (int pos = 1; pos <= N(); ++pos) {
    // Both forms of operator[] must return the slot itself, since a copy would have a different
    // address.
    EXPECT_EQ(&list[pos], list.Storage() + (pos - 1));
    EXPECT_EQ(&constList[pos], list.Storage() + (pos - 1));
    EXPECT_EQ(list[pos]->GetFeatureId(), Pool[pos - 1].Id());
  }
  if (N() > 0) { // writing through a slot keeps the list's count rules
    // Assigning through the reference has to release the old last element and take a reference on
    // X. The empty list is left out because it has no valid position.
    list[N()] = Pool.Feature(X);
    Ids oracle = Range(N());
    oracle.back() = X;
    EXPECT_TRUE(Holds(Pool, list, oracle));
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_P(FeatureListBySize, AppendOwnElementsAndOwnList) {
  for (int pos = 1; pos <= N(); ++pos) {
    SCOPED_TRACE("Append own element " + std::to_string(pos));
    TestList list = MakeList(Pool, Range(N()));
    int capacity = Grown(list);
    // The argument refers to a slot of the list's own block. When the list is full, as with 4
    // elements in 4 slots, growing replaces that block, so the value must be taken before the old
    // one goes.
    list.Append(list[pos]);
    Ids oracle = Range(N());
    oracle.push_back(pos - 1);
    EXPECT_TRUE(Holds(Pool, list, oracle));
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
  SCOPED_TRACE("Append the list to itself");
  TestList list = MakeList(Pool, Range(N()));
  // Appending a list sizes exactly: 3 elements in 4 slots grow to 6, not 8. The existing capacity
  // wins only for the empty list, which stays at 1.
  int capacity = std::max(2 * N(), list.Capacity());
  // Source and target are one object, so the number of elements to copy is the one from before the
  // call, although the size changes during it.
  list.Append(list);
  Ids oracle = Range(N());
  oracle.insert(oracle.end(), oracle.begin(), oracle.end());
  EXPECT_TRUE(Holds(Pool, list, oracle));
  EXPECT_EQ(list.Capacity(), capacity);
  EXPECT_TRUE(CountsMatch(Pool, {&list}));
}

TEST_P(FeatureListBySize, InsertOwnElementReadsItBeforeMoving) {
  for (int pos = 1; pos <= N() + 1; ++pos) {
    for (int from = 1; from <= N(); ++from) {
      SCOPED_TRACE("InsertAt " + std::to_string(pos) + " of own element " + std::to_string(from));
      TestList list = MakeList(Pool, Range(N()));
      // Shifting may overwrite the slot the argument refers to. Inserting list[2] at position 1 of
      // {0, 1, 2} must give {1, 0, 1, 2}; read after the shift, that slot would hold 0 instead of
      // 1.
      list.InsertAt(pos, list[from]);
      Ids oracle = Range(N());
      oracle.insert(oracle.begin() + (pos - 1), from - 1);
      EXPECT_TRUE(Holds(Pool, list, oracle));
      EXPECT_TRUE(CountsMatch(Pool, {&list}));

      TestList after = MakeList(Pool, Range(N()));
      // InsertAfter(pos - 1) addresses the same place as InsertAt(pos), so the same expected
      // vector serves both.
      after.InsertAfter(pos - 1, after[from]);
      EXPECT_TRUE(Holds(Pool, after, oracle));
      EXPECT_TRUE(CountsMatch(Pool, {&list, &after}));
    }
  }
}

TEST_P(FeatureListBySize, ReplaceByOwnElement) {
  for (int pos = 1; pos <= N(); ++pos) {
    for (int from = 1; from <= N(); ++from) {
      SCOPED_TRACE("Replace " + std::to_string(pos) + " by own element " + std::to_string(from));
      TestList list = MakeList(Pool, Range(N()));
      // When from equals pos the outgoing and incoming pointers are the same and the count must
      // end where it began. Otherwise one feature ends up held twice and the replaced one not at
      // all.
      list.Replace(pos, list[from]);
      Ids oracle = Range(N());
      oracle[static_cast<size_t>(pos - 1)] = from - 1;
      EXPECT_TRUE(Holds(Pool, list, oracle));
      EXPECT_TRUE(CountsMatch(Pool, {&list}));
    }
  }
}

TEST_P(FeatureListBySize, FillFromOwnElementWhileGrowing) {
  for (int from = 1; from <= N(); ++from) {
    SCOPED_TRACE("Size with own element " + std::to_string(from));
    TestList list = MakeList(Pool, Range(N()));
    int target = list.Capacity() + 3; // always past the capacity
    // The fill pointer leads into the block that growing replaces, so its value has to outlast the
    // move. For {0, 1, 2} with 4 slots and from = 2 the target is 7 and the result {0, 1, 2, 1, 1,
    // 1, 1}.
    list.Size(target, &list[from]);
    Ids oracle = Range(N());
    oracle.resize(static_cast<size_t>(target), from - 1);
    EXPECT_TRUE(Holds(Pool, list, oracle));
    // Size grows to the exact count requested, unlike the doubling of single insertions.
    EXPECT_EQ(list.Capacity(), target);
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FeatureListBySize,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 8, 9, 16, 17),
                         [](const ::testing::TestParamInfo<int>& iInfo) {
                           // Without this function the test names would end in the parameter's
                           // index instead of the list size.
                           return "Size" + std::to_string(iInfo.param);
                         });

TEST_F(FeatureListTest, SlotReferenceFollowsTheSlotNotTheElement) {
  // Eight slots leave room for the insertion below; a move to a new block would leave the
  // reference dangling.
  TestList list = MakeList(Pool, {0, 1, 2}, 8);
  Feature_var& second = list[2];
  list.InsertAt(1, Pool.Feature(X)); // within capacity: nothing moves storage
  // Slot 2 held feature 1 when the reference was bound. The insertion shifts feature 0 into it,
  // and the removal that follows brings feature 1 back.
  EXPECT_EQ(Pool.IndexOf(second.GetIUnknown()), 0);
  list.RemovePosition(1);
  EXPECT_EQ(Pool.IndexOf(second.GetIUnknown()), 1);
}

TEST_F(FeatureListTest, SwapOfOnePositionWithItselfChangesNothing) {
  TestList list = MakeList(Pool, {0, 1, 2});
  list.Swap(2, 2);
  EXPECT_TRUE(Holds(Pool, list, {0, 1, 2}));
}

// --- Position errors and other fatal errors ---

struct FatalCase {
  const char* Name;
  Ids Initial;
  std::function<void(TestList&, const FeaturePool&)> Operation;
  // The full message expected, compared for equality.
  const char* Condition;
};

// These three texts have to match the reported message character for character, including the
// missing spaces in "_Size+1".
const char* const kPos = "iPos > 0 && iPos <= _Size";
const char* const kInsert = "iPos >= 1 && iPos <= _Size+1";
const char* const kSwap = "iPos1 > 0 && iPos1 <= _Size && iPos2 > 0 && iPos2 <= _Size";

TEST_F(FeatureListTest, BrokenPreconditionsReportTheConditionAndChangeNothing) {
  using L = TestList&;
  using P = const FeaturePool&;
  // Positions lie just outside the valid range, or at its integer extremes. The InsertAfter
  // entries expect the InsertAt condition, with positions one higher: -1 counts as 0, and INT_MAX
  // must be refused although adding one to it does not fit an int.
  const std::vector<FatalCase> cases = {
      {"[0]", {0, 1, 2}, [](L l, P) { (void)l[0]; }, kPos},
      {"[size+1]", {0, 1, 2}, [](L l, P) { (void)l[4]; }, kPos},
      {"[-1]", {0, 1, 2}, [](L l, P) { (void)l[-1]; }, kPos},
      {"[1] of empty", {}, [](L l, P) { (void)l[1]; }, kPos},
      {"const [0]", {0}, [](L l, P) { (void)static_cast<const TestList&>(l)[0]; }, kPos},
      {"const [size+1]", {0}, [](L l, P) { (void)static_cast<const TestList&>(l)[2]; }, kPos},
      {"Replace 0", {0, 1}, [](L l, P p) { l.Replace(0, p.Feature(X)); }, kPos},
      {"Replace size+1", {0, 1}, [](L l, P p) { l.Replace(3, p.Feature(X)); }, kPos},
      {"Replace on empty", {}, [](L l, P p) { l.Replace(1, p.Feature(X)); }, kPos},
      {"RemovePosition 0", {0, 1}, [](L l, P) { l.RemovePosition(0); }, kPos},
      {"RemovePosition size+1", {0, 1}, [](L l, P) { l.RemovePosition(3); }, kPos},
      {"RemovePosition on empty", {}, [](L l, P) { l.RemovePosition(1); }, kPos},
      {"InsertAt 0", {0, 1}, [](L l, P p) { l.InsertAt(0, p.Feature(X)); }, kInsert},
      {"InsertAt size+2", {0, 1}, [](L l, P p) { l.InsertAt(4, p.Feature(X)); }, kInsert},
      {"InsertAt INT_MIN", {0}, [](L l, P p) { l.InsertAt(INT_MIN, p.Feature(X)); }, kInsert},
      {"InsertAt 2 of empty", {}, [](L l, P p) { l.InsertAt(2, p.Feature(X)); }, kInsert},
      {"InsertAfter -1", {0, 1}, [](L l, P p) { l.InsertAfter(-1, p.Feature(X)); }, kInsert},
      {"InsertAfter size+1", {0, 1}, [](L l, P p) { l.InsertAfter(3, p.Feature(X)); }, kInsert},
      {"InsertAfter INT_MAX",
       {0, 1},
       [](L l, P p) { l.InsertAfter(INT_MAX, p.Feature(X)); },
       kInsert},
      {"Swap 0, 0", {0, 1, 2}, [](L l, P) { l.Swap(0, 0); }, kSwap},
      {"Swap 1, size+1", {0, 1, 2}, [](L l, P) { l.Swap(1, 4); }, kSwap},
      {"Swap size+1, 1", {0, 1, 2}, [](L l, P) { l.Swap(4, 1); }, kSwap},
      {"Swap 0, 2", {0, 1, 2}, [](L l, P) { l.Swap(0, 2); }, kSwap},
      {"Swap 2, -1", {0, 1, 2}, [](L l, P) { l.Swap(2, -1); }, kSwap},
      {"Swap 1, 1 of empty", {}, [](L l, P) { l.Swap(1, 1); }, kSwap},
      {"Size -1", {0, 1}, [](L l, P) { l.Size(-1); }, "iSize >= 0"},
      {"Size INT_MIN with a fill",
       {0, 1},
       [](L l, P p) {
         // The fill itself is valid, so the negative size is the only thing that can be refused.
         Feature_var fill = p.Feature(X);
         l.Size(INT_MIN, &fill);
       },
       "iSize >= 0"},
      {"GetStorage -1",
       {0},
       [](L l, P) {
         ZYMIMmiMechanicalFeature_var* block = nullptr;
         l.GetStorage(-1, block);
       },
       "iCount >= 0"},
      {"GetImplementationList -1",
       {0, 1},
       [](L l, P) {
         IUnknown** ids = nullptr;
         l.GetImplementationList(-1, ids);
       },
       "iCount >= 0 && iCount <= _Size"},
      {"GetImplementationList size+1",
       {0, 1},
       [](L l, P) {
         // The list has two elements, so asking for three is one too many.
         IUnknown** ids = nullptr;
         l.GetImplementationList(3, ids);
       },
       "iCount >= 0 && iCount <= _Size"},
  };
  // While this object lives, a fatal error arrives as a FatalErrorRaised exception, which lets one
  // process run all the cases and look at the list afterwards.
  ScopedFatalErrorThrow fatalThrows;
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList list = MakeList(Pool, c.Initial);
    int capacity = list.Capacity();
    std::vector<CallCounts> counts = Pool.Snapshot();
    try {
      c.Operation(list, Pool);
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalErrorRaised& raised) {
      EXPECT_EQ(raised.Message, c.Condition);
      // Only the end of the path is compared, since the directory in front depends on the build.
      const std::string suffix = "ZYMLISTV_ZYMIMmiMechanicalFeature.cpp";
      EXPECT_GE(raised.File.size(), suffix.size());
      // With a shorter path the subtraction would wrap around and substr would throw, hiding the
      // failure already recorded above.
      if (raised.File.size() >= suffix.size()) {
        EXPECT_EQ(raised.File.substr(raised.File.size() - suffix.size()), suffix);
      }
      // The same line is expected in every case, whichever member refused the call.
      EXPECT_EQ(raised.Line, 16);
    }
    EXPECT_TRUE(Holds(Pool, list, c.Initial));
    EXPECT_EQ(list.Capacity(), capacity);
    // Only the smart pointer the case itself made may have come and gone.
    std::vector<CallCounts> after = Pool.Snapshot();
    for (int i = 0; i < Pool.Size(); ++i) {
      // X is left out of the call comparison only; CountsMatch below still runs on the whole pool.
      if (i != X) {
        EXPECT_EQ(after[static_cast<size_t>(i)], counts[static_cast<size_t>(i)]) << Pool[i].Name();
      }
    }
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

TEST_F(FeatureListTest, PositionErrorEndsTheProcessByDefault) {
  TestList list = MakeList(Pool, {0});
  // No ScopedFatalErrorThrow is active here, so the error really ends the process. EXPECT_DEATH
  // runs the statement in a child process and searches its error output for the text, which it
  // treats as a regular expression.
  EXPECT_DEATH(list.RemovePosition(2), "iPos > 0 && iPos <= _Size");
}

// --- References to a spare slot ---

struct SpareSlotCase {
  const char* Name;
  std::function<void(TestList&, const Feature_var&)> Use;
  Ids Expected;
};

TEST_F(FeatureListTest, ReferenceToASpareSlotReadsAsNull) {
  // [A, B, C] in exactly three slots; the reference is kept to slot 3, which the removal of
  // position 3 leaves spare (null) and which the edits below then reuse.
  const std::vector<SpareSlotCase> cases = {
      {"InsertAt at the front",
       [](TestList& l, const Feature_var& r) { l.InsertAt(1, r); },
       {kNull, 0, 1}},
      {"InsertAt at the end",
       [](TestList& l, const Feature_var& r) { l.InsertAt(3, r); },
       {0, 1, kNull}},
      {"Append into that very slot",
       [](TestList& l, const Feature_var& r) { l.Append(r); },
       {0, 1, kNull}},
      {"Replace", [](TestList& l, const Feature_var& r) { l.Replace(1, r); }, {kNull, 1}},
      {"Size within the capacity",
       [](TestList& l, const Feature_var& r) { l.Size(3, &r); },
       {0, 1, kNull}},
      {"Size growing the block",
       [](TestList& l, const Feature_var& r) { l.Size(5, &r); },
       {0, 1, kNull, kNull, kNull}},
  };
  for (const SpareSlotCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList list = MakeList(Pool, {0, 1, 2}, 3);
    // Bound while position 3 is still valid; after the removal, list[3] would itself be a fatal
    // error.
    const Feature_var& spare = list[3];
    list.RemovePosition(3);
    // The edit may write to the very slot it reads from. InsertAt(1, r) shifts feature 1 into slot
    // 3, so r must be read first for the front to become null.
    c.Use(list, spare);
    EXPECT_TRUE(Holds(Pool, list, c.Expected));
    EXPECT_TRUE(CountsMatch(Pool, {&list}));
  }
}

// --- Counts past the signed 32-bit range ---

TEST_F(FeatureListTest, CountsPastTheIntRangeThrowLengthError) {
  // The counts are forced without touching any slot; the list must refuse before it uses them.
  struct Case {
    const char* Name;
    // The target and source counts put in place for the call; the real lists hold two elements in
    // four slots.
    int TargetSize, TargetCapacity, SourceSize, SourceCapacity;
    std::function<void(TestList& target, const TestList& source, const FeaturePool&)> Run;
  };
  // In the first case INT_MAX - 1 plus 2 passes the limit by one, so the sum has to be checked
  // before it is formed in an int.
  const std::vector<Case> cases = {
      {"Append list: sizes add past INT_MAX", INT_MAX - 1, INT_MAX - 1, 2, 2,
       [](TestList& t, const TestList& s, const FeaturePool&) { t.Append(s); }},
      {"Append huge list to a small one", 1, 1, INT_MAX, INT_MAX,
       [](TestList& t, const TestList& s, const FeaturePool&) { t.Append(s); }},
      // Every member that grows by one or more elements refuses only once INT_MAX is full.
      {"Append one to INT_MAX full slots", INT_MAX, INT_MAX, 0, 1,
       [](TestList& t, const TestList&, const FeaturePool& p) { t.Append(p.Feature(X)); }},
      {"InsertAt into INT_MAX full slots", INT_MAX, INT_MAX, 0, 1,
       [](TestList& t, const TestList&, const FeaturePool& p) { t.InsertAt(1, p.Feature(X)); }},
      {"Intersection into INT_MAX full slots", INT_MAX, INT_MAX, 0, 1,
       [](TestList& t, const TestList&, const FeaturePool& p) {
         // The two lists have X in common, so there is one element to add to the full target.
         TestList left = MakeList(p, {X}), right = MakeList(p, {X});
         TestList::Intersection(left, right, t);
       }},
      {"RemoveDuplicates into INT_MAX full slots", INT_MAX, INT_MAX, 0, 1,
       [](TestList& t, const TestList&, const FeaturePool& p) {
         // The repeated X makes RemoveDuplicates add an element to t, which has no room left.
         TestList repeated = MakeList(p, {X, X});
         repeated.RemoveDuplicates(t);
       }},
      // The position check itself must not overflow at the top of the range.
      {"InsertAt at INT_MAX into INT_MAX full slots", INT_MAX, INT_MAX, 0, 1,
       [](TestList& t, const TestList&, const FeaturePool& p) {
         // The position is within the valid range, whose end is one past INT_MAX, so the expected
         // outcome is the length error and not the position error.
         t.InsertAt(INT_MAX, p.Feature(X));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList target = MakeList(Pool, {0, 1}, 4);
    TestList source = MakeList(Pool, {2, 3}, 4);
    // From here on the counts claim more slots than the block has, so any element access based on
    // them would leave the block.
    target.ForceCounts(c.TargetSize, c.TargetCapacity);
    source.ForceCounts(c.SourceSize, c.SourceCapacity);
    std::vector<CallCounts> counts = Pool.Snapshot();
    EXPECT_THROW(c.Run(target, source, Pool), std::length_error);
    // A refused call must leave the forced counts as they were; a size raised before the check
    // would show here.
    EXPECT_EQ(target.RawSize(), c.TargetSize);
    EXPECT_EQ(target.Capacity(), c.TargetCapacity);
    // The true counts must be back before Holds reads the elements and before the destructors run,
    // as both would otherwise work from the forced counts.
    target.ForceCounts(2, 4);
    source.ForceCounts(2, 4);
    EXPECT_TRUE(Holds(Pool, target, {0, 1}));
    EXPECT_TRUE(Holds(Pool, source, {2, 3}));
    std::vector<CallCounts> after = Pool.Snapshot();
    // The loop ends before X, because some of the cases create temporary references to that
    // feature.
    for (int i = 0; i < X; ++i)
      EXPECT_EQ(after[static_cast<size_t>(i)], counts[static_cast<size_t>(i)]) << Pool[i].Name();
    EXPECT_TRUE(CountsMatch(Pool, {&target, &source}));
  }
}

// --- Raw storage helpers ---

TEST_F(FeatureListTest, GetStorageAndFreeStorage) {
  TestList list;
  ZYMIMmiMechanicalFeature_var* block = nullptr;
  // The block is handed back through the pointer argument and the list does not adopt it: the list
  // is still empty at the end, and the caller has to free the block.
  list.GetStorage(3, block);
  ASSERT_NE(block, nullptr);
  // The pointer is passed by reference and set to null, which is what makes the repeated call
  // below harmless.
  list.FreeStorage(block);
  EXPECT_EQ(block, nullptr);
  list.FreeStorage(block); // null is ignored
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(Holds(Pool, list, {}));
}

} // namespace
