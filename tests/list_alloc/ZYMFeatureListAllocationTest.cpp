// What the feature list allocates, and what it does when storage cannot be obtained.
#include "ZYMAllocationWatch.h"
#include "ZYMRemovalModel.h"
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;
using List = ZYMListValZYMIMmiMechanicalFeature_var;

constexpr size_t kSlot = sizeof(Feature_var);
static_assert(kSlot == 8, "a slot is one 8-byte pointer");

int CompareIds(Feature_var* iLeft, Feature_var* iRight) {
  int left = *iLeft ? (*iLeft)->GetFeatureId() : -1;
  int right = *iRight ? (*iRight)->GetFeatureId() : -1;
  return left < right ? -1 : (left > right ? 1 : 0);
}

// `iCount` elements cycling through the first eleven pool objects.
Ids Cycle(int iCount) {
  Ids ids;
  for (int i = 0; i < iCount; ++i)
    ids.push_back(i % 11);
  return ids;
}

// An assignment within the capacity that overwrites more old elements than it keeps aside on
// the stack, and more than the kept-aside block that the list retains between assignments can
// hold (8 MiB of pointers): room for them is its one allocation, given back at its end.
constexpr int kPastRetained = (8 << 20) / static_cast<int>(sizeof(IUnknown*)) + 16;
const char* const kManyWithinCapacity = "operator= within the capacity past the retained block";
// What the kept-aside block of `iCount` cells requests: its cell count, then the cells.
constexpr size_t KeptAsideBytes(int iCount) {
  return sizeof(size_t) + static_cast<size_t>(iCount) * sizeof(IUnknown*);
}

// Every case works on a list `L` (built from Initial with InitialCapacity, 0 meaning one by
// one), a second list `O` and a value `V`, all made before the allocations are watched.
struct Lists {
  TestList& L;
  TestList& O;
  const Feature_var& V;
};

struct AllocationCase {
  const char* Name;
  Ids Initial;
  int InitialCapacity;
  Ids Other;
  std::function<void(Lists&)> Operation;
  size_t ExpectedBytes; // for the cases that allocate once
};

class FeatureListAllocationTest : public FeaturePoolTest {
protected:
  FeatureListAllocationTest() : FeaturePoolTest(12) {}
  static constexpr int X = 11;
};

TEST_F(FeatureListAllocationTest, OperationsThatAllocateNothing) {
  const std::vector<AllocationCase> cases = {
      {"default constructor", {}, 0, {}, [](Lists&) { TestList list; }, 0},
      {"constructor with 1, 0 and -4",
       {},
       0,
       {},
       [](Lists&) { TestList one(1), zero(0), negative(-4), two(1, 99); },
       0},
      {"first Append", {}, 0, {}, [](Lists& s) { s.L.Append(s.V); }, 0},
      {"InsertAt into an empty list", {}, 0, {}, [](Lists& s) { s.L.InsertAt(1, s.V); }, 0},
      {"Append within capacity", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.Append(s.V); }, 0},
      {"Append list within capacity", {0}, 4, {1, 2}, [](Lists& s) { s.L.Append(s.O); }, 0},
      {"InsertAt within capacity", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.InsertAt(2, s.V); }, 0},
      {"Replace", {0, 1}, 0, {}, [](Lists& s) { s.L.Replace(1, s.V); }, 0},
      {"RemovePosition", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.RemovePosition(2); }, 0},
      {"Swap", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.Swap(1, 3); }, 0},
      {"Max at or below capacity",
       {0, 1, 2},
       0,
       {},
       [](Lists& s) {
         s.L.Max(4);
         s.L.Max(-1);
       },
       0},
      {"Size within capacity with a fill", {0}, 4, {}, [](Lists& s) { s.L.Size(4, &s.V); }, 0},
      {"Size shrinking", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.Size(1); }, 0},
      {"RemoveAll keeping",
       {0, 1, 2},
       0,
       {},
       [](Lists& s) { s.L.RemoveAll(ZYMCollec::KeepAllocation); },
       0},
      {"RemoveAll releasing",
       {0, 1, 2},
       0,
       {},
       [](Lists& s) { s.L.RemoveAll(ZYMCollec::ReleaseAllocation); },
       0},
      {"operator= within capacity", {0, 1, 2}, 0, {3, 4}, [](Lists& s) { s.L = s.O; }, 0},
      {"copy of one element", {0}, 0, {}, [](Lists& s) { TestList copy(s.L); }, 0},
      {"equality", {0, 1}, 0, {0, 1}, [](Lists& s) { (void)(s.L == s.O); }, 0},
      {"Locate and NbOccur",
       {0, 1, 2},
       0,
       {},
       [](Lists& s) {
         (void)s.L.Locate(s.V, 1);
         (void)s.L.NbOccur(s.V);
       },
       0},
      {"RemoveValue, Remove, RemoveNulls",
       {0, kNull, 1, 2},
       0,
       {1},
       [](Lists& s) {
         s.L.RemoveValue(s.L[1]);
         s.L.Remove(s.O);
         s.L.RemoveNulls();
       },
       0},
      {"RemoveDuplicates of one element",
       {0},
       0,
       {},
       [](Lists& s) {
         s.L.RemoveDuplicates();
         s.L.RemoveDuplicates(s.O);
       },
       0},
      {"Intersection with an empty list",
       {0, 1},
       0,
       {},
       [](Lists& s) {
         List::Intersection(s.L, s.O, s.L);
         List::Intersection(s.O, s.L, s.L);
       },
       0},
      {"normal-mode QuickSort",
       {3, 1, kNull, 2, 0},
       0,
       {},
       [](Lists& s) {
         ScopedSortCheck normal(false);
         s.L.QuickSort(&CompareIds);
       },
       0},
      {"verification-mode QuickSort of one element",
       {3},
       0,
       {},
       [](Lists& s) {
         ScopedSortCheck verifying(true);
         s.L.QuickSort(&CompareIds);
       },
       0},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList list = MakeList(Pool, c.Initial, c.InitialCapacity), other = MakeList(Pool, c.Other);
    Feature_var value = Pool.Feature(X);
    Lists lists{list, other, value};
    zym_alloc::Start();
    c.Operation(lists);
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 0);
    EXPECT_TRUE(list.Invariants());
  }
}

TEST_F(FeatureListAllocationTest, OperationsThatAllocateOnceExactly) {
  const std::vector<AllocationCase> cases = {
      {"Append to a full small buffer", {0}, 0, {}, [](Lists& s) { s.L.Append(s.V); }, 2 * kSlot},
      {"Append to a full block of 4",
       {0, 1, 2, 3},
       0,
       {},
       [](Lists& s) { s.L.Append(s.V); },
       8 * kSlot},
      {"InsertAt into a full block of 2",
       {0, 1},
       0,
       {},
       [](Lists& s) { s.L.InsertAt(1, s.V); },
       4 * kSlot},
      {"InsertAfter into a full small buffer",
       {0},
       0,
       {},
       [](Lists& s) { s.L.InsertAfter(1, s.V); },
       2 * kSlot},
      {"Append list of 3 to 2 in capacity 4",
       {0, 1},
       4,
       {2, 3, 4},
       [](Lists& s) { s.L.Append(s.O); },
       5 * kSlot},
      {"Append list to itself", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.Append(s.L); }, 6 * kSlot},
      {"Max", {0}, 0, {}, [](Lists& s) { s.L.Max(7); }, 7 * kSlot},
      {"Size without a fill", {0, 1, 2}, 0, {}, [](Lists& s) { s.L.Size(6); }, 6 * kSlot},
      {"Size with a fill", {0}, 0, {}, [](Lists& s) { s.L.Size(5, &s.V); }, 5 * kSlot},
      {"Size filled from its own element",
       {0, 1},
       0,
       {},
       [](Lists& s) { s.L.Size(9, &s.L[2]); },
       9 * kSlot},
      {"copy of 3 in capacity 8",
       {0, 1, 2},
       8,
       {},
       [](Lists& s) { TestList copy(s.L); },
       3 * kSlot},
      {"constructor with 5", {}, 0, {}, [](Lists&) { TestList list(5); }, 5 * kSlot},
      {"two-integer constructor with 5",
       {},
       0,
       {},
       [](Lists&) { TestList list(5, -2); },
       5 * kSlot},
      {"operator= of 10 to capacity 4",
       {0, 1, 2},
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       [](Lists& s) { s.L = s.O; },
       10 * kSlot},
      {"operator= of 2 to a small buffer", {0}, 0, {1, 2}, [](Lists& s) { s.L = s.O; }, 2 * kSlot},
      {kManyWithinCapacity, Cycle(kPastRetained + 20), 0, Cycle(kPastRetained),
       [](Lists& s) { s.L = s.O; }, KeptAsideBytes(kPastRetained)},
      {"RemoveDuplicates: the set alone",
       {0, 1, 0, 2, 1},
       0,
       {},
       [](Lists& s) { s.L.RemoveDuplicates(); },
       0},
      {"verification-mode QuickSort: the working copy and the merge buffer",
       {3, 1, kNull, 2, 0},
       0,
       {},
       [](Lists& s) {
         ScopedSortCheck verifying(true);
         s.L.QuickSort(&CompareIds);
       },
       (5 + 5 / 2) * kSlot},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList list = MakeList(Pool, c.Initial, c.InitialCapacity), other = MakeList(Pool, c.Other);
    Feature_var value = Pool.Feature(X);
    Lists lists{list, other, value};
    int capacity = list.Capacity();
    zym_alloc::Start();
    c.Operation(lists);
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 1);
    // A list that grew keeps its new block and gave its old one back, unless that was the
    // small buffer; temporaries (copies, the duplicate set, the working copy) are gone.
    bool grew = list.Capacity() != capacity;
    EXPECT_EQ(zym_alloc::LiveBlocks(), grew ? 1 : 0);
    EXPECT_EQ(zym_alloc::OlderBlocksFreed(), grew && capacity > 1 ? 1 : 0);
    if (c.ExpectedBytes != 0) { // the set's size is the runtime's choice
      EXPECT_EQ(zym_alloc::BytesRequested(0), c.ExpectedBytes);
    }
    EXPECT_TRUE(list.Invariants());
    EXPECT_TRUE(CountsMatch(Pool, {&list, &other}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  }
}

TEST_F(FeatureListAllocationTest, LargeAssignmentsWithinCapacityShareOneRetainedBlock) {
  TestList list = MakeList(Pool, Cycle(300)), other = MakeList(Pool, Cycle(280));
  {
    // The first in this test may find the block that an earlier assignment left, or one too
    // small, which a fresh block then replaces.
    zym_alloc::Start();
    list = other;
    zym_alloc::Stop();
    ASSERT_LE(zym_alloc::Allocations(), 1);
    if (zym_alloc::Allocations() == 1) {
      EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(280));
    }
    EXPECT_EQ(zym_alloc::LiveBlocks(), zym_alloc::Allocations()) << "the block is retained";
    EXPECT_LE(zym_alloc::OlderBlocksFreed(), zym_alloc::Allocations());
  }
  auto expectReused = [&](const char* iWhen) {
    SCOPED_TRACE(iWhen);
    zym_alloc::Start();
    list = other;
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 0);
    EXPECT_EQ(zym_alloc::OlderBlocksFreed(), 0);
  };
  expectReused("the next assignment");
  {
    // Past what is retained: a block of its own, freed at its end; the retained one stays.
    TestList large = MakeList(Pool, Cycle(kPastRetained + 4));
    TestList source = MakeList(Pool, Cycle(kPastRetained));
    zym_alloc::Start();
    large = source;
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 1);
    EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(kPastRetained));
    EXPECT_EQ(zym_alloc::LiveBlocks(), 0);
    EXPECT_EQ(zym_alloc::OlderBlocksFreed(), 0);
    EXPECT_TRUE(Holds(Pool, large, Cycle(kPastRetained)));
  }
  expectReused("after an assignment past the retained size");
  EXPECT_TRUE(Holds(Pool, list, Cycle(280)));
  EXPECT_TRUE(CountsMatch(Pool, {&list, &other}));
}

TEST_F(FeatureListAllocationTest, IntersectionAllocatesTheTwoIdentityArraysOnly) {
  TestList first = MakeList(Pool, {0, 1, 2}), second = MakeList(Pool, {2, 3, 4, 0, 5});
  TestList result(4);
  zym_alloc::Start();
  List::Intersection(first, second, result);
  zym_alloc::Stop();
  EXPECT_EQ(zym_alloc::Allocations(), 2);
  EXPECT_EQ(zym_alloc::BytesRequested(0), 3 * sizeof(IUnknown*));
  EXPECT_EQ(zym_alloc::BytesRequested(1), 5 * sizeof(IUnknown*));
  EXPECT_EQ(zym_alloc::LiveBlocks(), 0);
  EXPECT_TRUE(Holds(Pool, result, {2, 0}));
  EXPECT_TRUE(CountsMatch(Pool, {&first, &second, &result}));
}

// A failed allocation must leave every list as it was: same elements, same storage, no
// reference call, nothing leaked and no older block freed.
void ExpectFailureChangesNothing(const FeaturePool& iPool, const AllocationCase& iCase,
                                 int iFailAt) {
  TestList list = MakeList(iPool, iCase.Initial, iCase.InitialCapacity);
  TestList other = MakeList(iPool, iCase.Other);
  Feature_var value = iPool.Feature(iPool.Size() - 1);
  Lists lists{list, other, value};
  int capacity = list.Capacity(), otherCapacity = other.Capacity();
  IUnknown* firstSlot = list.Size() ? list.SlotBits(0) : nullptr;
  std::vector<CallCounts> counts = iPool.Snapshot();
  bool threw = false;
  zym_alloc::Start(iFailAt);
  try {
    iCase.Operation(lists);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  zym_alloc::Stop();
  EXPECT_TRUE(threw) << "std::bad_alloc expected";
  EXPECT_GE(zym_alloc::Allocations(), iFailAt);
  EXPECT_EQ(zym_alloc::LiveBlocks(), 0) << "storage leaked";
  EXPECT_EQ(zym_alloc::OlderBlocksFreed(), 0) << "a block in use was freed";
  EXPECT_TRUE(Holds(iPool, list, iCase.Initial));
  EXPECT_TRUE(Holds(iPool, other, iCase.Other));
  EXPECT_EQ(list.Capacity(), capacity);
  EXPECT_EQ(other.Capacity(), otherCapacity);
  if (firstSlot) {
    EXPECT_EQ(list.SlotBits(0), firstSlot);
  }
  // Identity queries (each with its release) may have run; nothing else may have.
  std::vector<CallCounts> after = iPool.Snapshot();
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].AddRefs, counts[i].AddRefs) << iPool[static_cast<int>(i)].Name();
    EXPECT_EQ(after[i].Releases - after[i].IdentityQueries,
              counts[i].Releases - counts[i].IdentityQueries)
        << iPool[static_cast<int>(i)].Name();
  }
  EXPECT_TRUE(CountsMatch(iPool, {&list, &other}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(FeatureListAllocationTest, FailedGrowthThrowsAndChangesNothing) {
  const std::vector<AllocationCase> cases = {
      {"Append to a full small buffer", {0}, 0, {}, [](Lists& s) { s.L.Append(s.V); }, 0},
      {"Append to a full block", {0, 1, 2, 3}, 0, {}, [](Lists& s) { s.L.Append(s.V); }, 0},
      {"Append own element to a full block",
       {0, 1},
       0,
       {},
       [](Lists& s) { s.L.Append(s.L[1]); },
       0},
      {"InsertAt at the front of a full block",
       {0, 1},
       0,
       {},
       [](Lists& s) { s.L.InsertAt(1, s.V); },
       0},
      {"InsertAt in the middle of a full block",
       {0, 1, 2, 3},
       0,
       {},
       [](Lists& s) { s.L.InsertAt(3, s.V); },
       0},
      {"InsertAt into a full small buffer", {0}, 0, {}, [](Lists& s) { s.L.InsertAt(1, s.V); }, 0},
      {"InsertAfter the end of a full block",
       {0, 1},
       0,
       {},
       [](Lists& s) { s.L.InsertAfter(2, s.V); },
       0},
      {"Append list", {0, 1}, 0, {2, 3}, [](Lists& s) { s.L.Append(s.O); }, 0},
      {"Append list to itself", {0, 1}, 0, {}, [](Lists& s) { s.L.Append(s.L); }, 0},
      {"Max", {0, 1}, 0, {}, [](Lists& s) { s.L.Max(9); }, 0},
      {"Size without a fill", {0, 1}, 0, {}, [](Lists& s) { s.L.Size(5); }, 0},
      {"Size with a fill", {0}, 0, {}, [](Lists& s) { s.L.Size(5, &s.V); }, 0},
      {"operator= with growth", {0, 1}, 0, {2, 3, 4}, [](Lists& s) { s.L = s.O; }, 0},
      {"operator= from a small buffer", {0}, 0, {2, 3}, [](Lists& s) { s.L = s.O; }, 0},
      {kManyWithinCapacity, Cycle(kPastRetained + 20), 0, Cycle(kPastRetained),
       [](Lists& s) { s.L = s.O; }, 0},
      {"constructor with a count", {0}, 0, {}, [](Lists&) { TestList list(6); }, 0},
      {"two-integer constructor", {0}, 0, {}, [](Lists&) { TestList list(6, 1); }, 0},
      {"copy constructor", {0, 1, kNull, 2}, 0, {}, [](Lists& s) { TestList copy(s.L); }, 0},
      {"RemoveDuplicates: the set",
       {0, 1, 0, 0},
       0,
       {},
       [](Lists& s) { s.L.RemoveDuplicates(); },
       0},
      {"RemoveDuplicates into a list: the set",
       {0, 1, 0, 0},
       0,
       {2},
       [](Lists& s) { s.L.RemoveDuplicates(s.O); },
       0},
      {"Intersection: first identity array",
       {0, 1, 2},
       0,
       {2, 0},
       [](Lists& s) { List::Intersection(s.L, s.O, s.O); },
       0},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectFailureChangesNothing(Pool, c, 1);
  }
  // Every allocation RemoveDuplicates into itself makes (the set, and whatever else it needs)
  // must fail as cleanly.
  int selfAllocations = 0;
  {
    TestList probe = MakeList(Pool, {0, 1, 0, 0});
    zym_alloc::Start();
    probe.RemoveDuplicates(probe);
    zym_alloc::Stop();
    selfAllocations = zym_alloc::Allocations();
  }
  EXPECT_GE(selfAllocations, 1);
  for (int failAt = 1; failAt <= selfAllocations; ++failAt) {
    SCOPED_TRACE("RemoveDuplicates into itself, allocation " + std::to_string(failAt));
    ExpectFailureChangesNothing(
        Pool, {"", {0, 1, 0, 0}, 0, {}, [](Lists& s) { s.L.RemoveDuplicates(s.L); }, 0}, failAt);
  }
  SCOPED_TRACE("Intersection: second identity array");
  ExpectFailureChangesNothing(
      Pool, {"", {0, 1, 2}, 0, {2, 0}, [](Lists& s) { List::Intersection(s.L, s.O, s.L); }, 0}, 2);
}

// Doubling past 2^30 slots stops at INT_MAX: the growth asks for exactly INT_MAX slots, which
// the allocator refuses here, so the member throws std::bad_alloc, not std::length_error, and
// the list is as it was. The counts are forced; the failing request touches no slot. Each case
// fails its allocations one after another up to the growth, never past it.
TEST_F(FeatureListAllocationTest, DoublingPast2To30StopsAtIntMax) {
  const struct {
    const char* Name;
    std::function<void(TestList&, const FeaturePool&)> Grow;
  } cases[] = {
      {"Append", [](TestList& t, const FeaturePool& p) { t.Append(p.Feature(X)); }},
      {"InsertAt", [](TestList& t, const FeaturePool& p) { t.InsertAt(1, p.Feature(X)); }},
      {"Intersection",
       [](TestList& t, const FeaturePool& p) {
         TestList left = MakeList(p, {X}), right = MakeList(p, {X});
         TestList::Intersection(left, right, t);
       }},
      {"RemoveDuplicates into it",
       [](TestList& t, const FeaturePool& p) {
         TestList repeated = MakeList(p, {X, X});
         repeated.RemoveDuplicates(t);
       }},
  };
  const size_t growth = static_cast<size_t>(INT_MAX) * kSlot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList target = MakeList(Pool, {0, 1}, 4);
    bool grew = false;
    for (int failAt = 1; failAt <= 8 && !grew; ++failAt) {
      target.ForceCounts(1 << 30, 1 << 30);
      zym_alloc::Start(failAt);
      EXPECT_THROW(c.Grow(target, Pool), std::bad_alloc);
      zym_alloc::Stop();
      grew = zym_alloc::Allocations() >= failAt && zym_alloc::BytesRequested(failAt - 1) == growth;
      EXPECT_EQ(target.RawSize(), 1 << 30);
      EXPECT_EQ(target.Capacity(), 1 << 30);
      target.ForceCounts(2, 4);
      EXPECT_TRUE(Holds(Pool, target, {0, 1}));
    }
    EXPECT_TRUE(grew) << "no request for INT_MAX slots";
  }
}

TEST_F(FeatureListAllocationTest, FailedWorkingCopyGivesVerdictFalseAndKeepsTheOrder) {
  TestList list = MakeList(Pool, {3, 1, kNull, 2, 0});
  std::vector<CallCounts> counts = Pool.Snapshot();
  ScopedSortCheck verifying(true);
  zym_alloc::Start(1);
  list.QuickSort(&CompareIds);
  zym_alloc::Stop();
  EXPECT_EQ(zym_alloc::Allocations(), 1);
  EXPECT_TRUE(Holds(Pool, list, {3, 1, kNull, 2, 0}));
  EXPECT_EQ(ZYMOmRuntimeObserve::GetSortCheckStats().VerdictsFalse, 1);
  EXPECT_EQ(ZYMOmRuntimeObserve::GetSortCheckStats().VerdictsTrue, 0);
  EXPECT_EQ(Pool.Snapshot(), counts);
}

TEST_F(FeatureListAllocationTest, GetStorageHandsOnTheAllocatorsNull) {
  TestList list;
  ZYMIMmiMechanicalFeature_var* block = reinterpret_cast<ZYMIMmiMechanicalFeature_var*>(&list);
  zym_alloc::Start(1);
  list.GetStorage(4, block);
  zym_alloc::Stop();
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(zym_alloc::BytesRequested(0), 4 * kSlot);
  list.FreeStorage(block);
  EXPECT_EQ(block, nullptr);
}

TEST_F(FeatureListAllocationTest, RemoveListSearchesWhenTheTableCannotBeAllocated) {
  // Long enough for the table; without it the searches give the same elements, count and
  // releases, at the searches' queries.
  const int Z = Pool.Add(Facets::Feature, Identity::Null);
  const Ids ids = Repeated({0, 1, kNull, Z, 2, 0}, 1200);
  const Ids substract = {2, 0, kNull, Z, 0, 3, 2};
  for (int failAt : {0, 1}) {
    SCOPED_TRACE(failAt ? "the table's block refused" : "the table allocated");
    RemovalModel model(Pool);
    RemovalOutcome expected = model.Remove(ids, substract, Lookup::Searches);
    if (!failAt)
      expected.Queries = model.Remove(ids, substract, Lookup::IdentitiesOnce).Queries;
    TestList list = MakeList(Pool, ids), removed = MakeList(Pool, substract);
    const std::vector<CallCounts> before = Pool.Snapshot();
    const size_t mark = Pool.LogMark();
    int count = 0;
    {
      zym_alloc::Watch watch(failAt);
      count = list.Remove(removed);
    }
    EXPECT_EQ(zym_alloc::Allocations(), 1);
    EXPECT_EQ(zym_alloc::LiveBlocks(), 0);
    EXPECT_EQ(count, expected.Count);
    EXPECT_TRUE(Holds(Pool, list, expected.After));
    const Ids released = Pool.ReleasesSince(mark);
    ASSERT_GE(released.size(), expected.Released.size());
    EXPECT_EQ(Ids(released.end() - static_cast<long>(expected.Released.size()), released.end()),
              expected.Released);
    EXPECT_EQ(QueriesSince(Pool, before), expected.Queries);
    EXPECT_TRUE(CountsMatch(Pool, {&list, &removed}));
  }
}

TEST_F(FeatureListAllocationTest, RemoveNullsAllocatesNothingInAnyPass) {
  // 200 elements of null identity take four passes.
  const int Z = Pool.Add(Facets::Feature, Identity::Null);
  TestList list = MakeList(Pool, Repeated({Z, kNull, 0, 1}, 800));
  {
    zym_alloc::Watch watch;
    EXPECT_EQ(list.RemoveNulls(), 400);
  }
  EXPECT_EQ(zym_alloc::Allocations(), 0);
  EXPECT_TRUE(Holds(Pool, list, Repeated({0, 1}, 400)));
}

} // namespace
