// What the feature list allocates, and what it does when storage cannot be obtained.
#include "ZYMAllocationWatch.h"
#include "ZYMRemovalModel.h"
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;
using List = ZYMListValZYMIMmiMechanicalFeature_var;

// The expected request sizes are written in slots, so 2 * kSlot stands for 16 bytes. The assertion
// pins the assumption behind these figures, that an element is stored as one bare pointer.
constexpr size_t kSlot = sizeof(Feature_var);
static_assert(kSlot == 8, "a slot is one 8-byte pointer");

// A null element ranks as -1, ahead of any feature whose id is 0 or more. Two nulls compare equal,
// as do two features with the same id.
int CompareIds(Feature_var* iLeft, Feature_var* iRight) {
  int left = *iLeft ? (*iLeft)->GetFeatureId() : -1;
  int right = *iRight ? (*iRight)->GetFeatureId() : -1;
  return left < right ? -1 : (left > right ? 1 : 0);
}

// `iCount` elements cycling through the first eleven pool objects.
Ids Cycle(int iCount) {
  Ids ids;
  // The remainder runs from 0 to 10, so thirteen elements are 0 to 10, then 0 and 1. Index 11
  // never appears, which leaves that object to the value V.
  for (int i = 0; i < iCount; ++i)
    ids.push_back(i % 11);
  return ids;
}

// An assignment within the capacity that overwrites more old elements than it keeps aside on
// the stack, and more than the kept-aside block that the list retains between assignments can
// hold (8 MiB of pointers): room for them is its one allocation, given back at its end.
constexpr int kRetainedCells = (8 << 20) / static_cast<int>(sizeof(IUnknown*));
constexpr int kPastRetained = kRetainedCells + 16;
const char* const kManyWithinCapacity = "operator= within the capacity past the retained block";
// What the kept-aside block of `iCount` cells requests: its cell count, then the cells.
constexpr size_t KeptAsideBytes(int iCount) {
  return sizeof(size_t) + static_cast<size_t>(iCount) * sizeof(IUnknown*);
}

// Every case works on a list `L` (built from Initial with InitialCapacity, 0 meaning one by
// one), a second list `O` and a value `V`, all made before the allocations are watched.
struct Lists {
  // References, so that an operation changes the very lists whose capacity, contents and reference
  // counts are checked after it.
  TestList& L;
  TestList& O;
  const Feature_var& V;
};

// One row of a table. The lists are built from it before counting starts, so their own storage
// never shows in the figures; Operation then runs alone between Start and Stop.
struct AllocationCase {
  const char* Name;
  Ids Initial;
  int InitialCapacity;
  Ids Other;
  std::function<void(Lists&)> Operation;
  // Zero leaves the size unchecked. The tables of operations that allocate nothing or that fail
  // set it to 0 and do not read it.
  size_t ExpectedBytes; // for the cases that allocate once
};

class FeatureListAllocationTest : public FeaturePoolTest {
protected:
  FeatureListAllocationTest() : FeaturePoolTest(12) {}
  // The last of the twelve pool objects. The initial lists of the tables leave it out, so a
  // reference to it comes from the value V or from an operation that stored V.
  static constexpr int X = 11;
};

// Lists built one by one grow from the one-slot small buffer to 2 and then 4 slots. So {0, 1, 2}
// has one slot free, which the single Append and InsertAt use up, and a list of at most one
// element needs no heap block.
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
         // Three elements added one by one sit in 4 slots, so 4 is the largest request that needs
         // no growth; -1 covers a negative one.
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
         // The argument is a reference to the list's own first element (positions start at 1), so
         // the removal works on the slot that its argument lives in.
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
         // A single element cannot repeat, so no set is needed. The second call writes into the
         // empty O, whose small buffer has room for that one element.
         s.L.RemoveDuplicates();
         s.L.RemoveDuplicates(s.O);
       },
       0},
      {"Intersection with an empty list",
       {0, 1},
       0,
       {},
       [](Lists& s) {
         // The empty list is the second operand here and the first in the next call. Both times
         // the result is also an operand, and still no identity array may be allocated.
         List::Intersection(s.L, s.O, s.L);
         List::Intersection(s.O, s.L, s.L);
       },
       0},
      {"normal-mode QuickSort",
       {3, 1, kNull, 2, 0},
       0,
       {},
       [](Lists& s) {
         // The mode is switched inside the operation, while allocations are counted, so switching
         // it and restoring it must not allocate either.
         ScopedSortCheck normal(false);
         s.L.QuickSort(&CompareIds);
       },
       0},
      {"verification-mode QuickSort of one element",
       {3},
       0,
       {},
       [](Lists& s) {
         // One element is already in order, so the working copy that longer lists get in this mode
         // must not be requested.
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
    // Counting ends before the expectations, because a failing one builds its message on the heap
    // and would alter the figures.
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 0);
    EXPECT_TRUE(list.Invariants());
  }
}

// Adding one element to a full list doubles its storage: 1 to 2, 2 to 4, 4 to 8. Where the final
// size is known, exactly that is requested: 3 elements appended to 2 in capacity 4 ask for 5
// slots, not 8, and a copy of 3 elements in capacity 8 asks for 3.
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
         // One block serves both purposes: 5 slots for the working copy, the null included, and 5
         // / 2 = 2 for the merge buffer, 56 bytes in all.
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
    // Read before the operation, since a changed capacity is how the checks below tell growth of
    // this list from a temporary's allocation.
    int capacity = list.Capacity();
    zym_alloc::Start();
    c.Operation(lists);
    zym_alloc::Stop();
    EXPECT_EQ(zym_alloc::Allocations(), 1);
    // A list that grew keeps its new block and gave its old one back, unless that was the
    // small buffer; temporaries (copies, the duplicate set, the working copy) are gone.
    bool grew = list.Capacity() != capacity;
    EXPECT_EQ(zym_alloc::LiveBlocks(), grew ? 1 : 0);
    // Going from 4 to 8 slots leaves one live block and frees one older block. Growing from
    // capacity 1 leaves one live block and frees none, as the small buffer is not on the heap.
    EXPECT_EQ(zym_alloc::OlderBlocksFreed(), grew && capacity > 1 ? 1 : 0);
    if (c.ExpectedBytes != 0) { // the set's size is the runtime's choice
      EXPECT_EQ(zym_alloc::BytesRequested(0), c.ExpectedBytes);
    }
    EXPECT_TRUE(list.Invariants());
    // The last argument lists, per pool object, the references held outside the two lists: just
    // one, by `value` on object 11.
    EXPECT_TRUE(CountsMatch(Pool, {&list, &other}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  }
}

TEST_F(FeatureListAllocationTest, LargeAssignmentsWithinCapacityShareOneRetainedBlock) {
  // Assigning 280 elements over 300 stays within the capacity, so the kept-aside cells are the one
  // possible reason to allocate.
  TestList list = MakeList(Pool, Cycle(300)), other = MakeList(Pool, Cycle(280));
  {
    // The first in this test may find the block that an earlier assignment left, or one too
    // small, which a fresh block then replaces.
    zym_alloc::Start();
    list = other;
    zym_alloc::Stop();
    ASSERT_LE(zym_alloc::Allocations(), 1);
    if (zym_alloc::Allocations() == 1) {
      // The block is sized for the 280 elements assigned, not for the 300 that the list held.
      EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(280));
    }
    // One live block if a fresh one was needed, none if an earlier block was reused.
    EXPECT_EQ(zym_alloc::LiveBlocks(), zym_alloc::Allocations()) << "the block is retained";
    // An older block may go only when a fresh one takes its place; reuse must free nothing.
    EXPECT_LE(zym_alloc::OlderBlocksFreed(), zym_alloc::Allocations());
  }
  // Neither an allocation nor a free of an older block may happen, which together mean that the
  // retained block was used again and stayed in place.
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
    // Four elements fewer than the target holds, so the target's own storage suffices and the
    // single request is the kept-aside block of 8 + 1048592 * 8 = 8388744 bytes.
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

// `iCount` null elements in exactly that many slots, the first one `iFirst` unless null.
TestList Nulls(int iCount, const Feature_var& iFirst = Feature_var()) {
  TestList list(iCount);
  list.Size(iCount);
  if (iFirst)
    list.Replace(1, iFirst);
  return list;
}

// The largest block that is retained, one cell more, and a refused block of one cell more: the
// retained block serves every assignment up to the cells it holds and none past them, and a
// failure to replace it keeps it.
TEST_F(FeatureListAllocationTest, TheRetainedBlockServesUpToItsCellsAndOutlivesAFailure) {
  const Feature_var element = Pool.Feature(0);
  TestList target = Nulls(kRetainedCells + 1);
  const TestList atLimit = Nulls(kRetainedCells, element);
  const TestList past = Nulls(kRetainedCells + 1, element);
  const struct {
    const char* What;
    const TestList& Source;
    bool Refused;  // the block is refused (the throw then allocates its exception too)
    int Allocates; // blocks asked for; -1: at most one, as an earlier test may have left one
  } steps[] = {
      {"the largest block retained", atLimit, false, -1},
      {"one cell more: a block of its own", past, false, 1},
      {"the retained block again", atLimit, false, 0},
      {"one cell more, refused", past, true, 1},
      {"the retained block after the failure", atLimit, false, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    target.Size(kRetainedCells + 1); // every slot of the source overwrites an old element
    const int sizeBefore = target.Size();
    bool threw = false;
    zym_alloc::Start(step.Refused ? 1 : 0);
    try {
      target = step.Source;
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    zym_alloc::Stop();
    EXPECT_EQ(threw, step.Refused);
    if (step.Allocates < 0) {
      EXPECT_LE(zym_alloc::Allocations(), 1);
    } else if (!step.Refused) {
      EXPECT_EQ(zym_alloc::Allocations(), step.Allocates);
    }
    if (zym_alloc::Allocations() > 0) {
      EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(step.Source.Size()));
    }
    // Only a block of the retained size stays; a smaller one retained before it goes.
    const bool retained = !threw && step.Source.Size() == kRetainedCells;
    EXPECT_EQ(zym_alloc::LiveBlocks(), retained ? zym_alloc::Allocations() : 0);
    EXPECT_LE(zym_alloc::OlderBlocksFreed(), step.Allocates < 0 ? 1 : 0);
    EXPECT_EQ(target.Size(), threw ? sizeBefore : step.Source.Size());
    EXPECT_EQ(target[1].GetIUnknown(), element.GetIUnknown());
    EXPECT_TRUE(target.Invariants());
  }
  EXPECT_TRUE(CountsMatch(Pool, {&target, &atLimit, &past}, {1}));
}

// Runs `iRun` with no block retained, as in a fresh process: from inside an assignment past
// the retained size, once that has taken the retained block, while it asks for its own.
void WithNoBlockRetained(void (*iRun)()) {
  TestList large = Nulls(kPastRetained + 1), source = Nulls(kPastRetained);
  zym_alloc::Start();
  zym_alloc::CallBeforeRequest(KeptAsideBytes(kPastRetained), iRun);
  large = source;
  zym_alloc::Stop();
}

// The assignment that the allocator runs in the next test, inside another one's request.
TestList* gNestedTarget = nullptr;
const TestList* gNestedSource = nullptr;
void AssignNested() {
  *gNestedTarget = *gNestedSource;
}

// A give-back that finds the cache refilled. An assignment past the retained size takes the
// retained block, too small for it, and gives it back once it has its own; while it asks for
// that, another assignment (run by the allocator, as another thread could run it then) finds
// no block retained and retains its own. The block taken must then be freed, not lost.
TEST_F(FeatureListAllocationTest, AGiveBackThatFindsABlockRetainedMeanwhileFreesItsOwn) {
  TestList nested = MakeList(Pool, Cycle(310)), nestedSource = MakeList(Pool, Cycle(300));
  nested = nestedSource; // a block of 300 cells or more is retained now
  nested.Size(310);
  gNestedTarget = &nested;
  gNestedSource = &nestedSource;
  WithNoBlockRetained(&AssignNested);
  ASSERT_EQ(zym_alloc::Allocations(), 2);
  EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(300)) << "the nested assignment's";
  EXPECT_EQ(zym_alloc::BytesRequested(1), KeptAsideBytes(kPastRetained));
  EXPECT_EQ(zym_alloc::LiveBlocks(), 1) << "the nested assignment's block is retained";
  EXPECT_EQ(zym_alloc::OlderBlocksFreed(), 1) << "the block retained before is freed";
  EXPECT_TRUE(Holds(Pool, nested, Cycle(300)));

  nested.Size(310);
  zym_alloc::Start();
  nested = nestedSource;
  zym_alloc::Stop();
  EXPECT_EQ(zym_alloc::Allocations(), 0) << "the block retained meanwhile serves the next";
  EXPECT_TRUE(CountsMatch(Pool, {&nested, &nestedSource}));
}

// A give-back that finds the cache refilled while the old elements went. The assignment takes
// the retained block; the release of an old element runs another assignment as large, which
// finds no block retained, obtains its own and retains it. The first one's give-back must then
// free that block, not lose it.
TEST_F(FeatureListAllocationTest, AGiveBackAfterTheReleasesFreesTheBlockTheyRetained) {
  TestList target = MakeList(Pool, Cycle(300)), source = MakeList(Pool, Cycle(300));
  TestList inner = MakeList(Pool, Cycle(300)), innerSource = MakeList(Pool, Cycle(300));
  target = source; // a block of 300 cells or more is retained now
  target.Replace(1, Pool.Feature(X));
  Pool[X].OnFinalRelease([&] { inner = innerSource; });
  zym_alloc::Start();
  target = source;
  zym_alloc::Stop();
  ASSERT_EQ(zym_alloc::Allocations(), 1);
  EXPECT_EQ(zym_alloc::BytesRequested(0), KeptAsideBytes(300)) << "the inner assignment's";
  EXPECT_EQ(zym_alloc::LiveBlocks(), 0) << "the inner assignment's block is freed at the end";
  EXPECT_TRUE(Holds(Pool, target, Cycle(300)));
  EXPECT_TRUE(Holds(Pool, inner, Cycle(300)));
}

// What the assignments run by WithNoBlockRetained saw.
std::string gSeen;

// Assigns `iCount` elements over as many, within the capacity, with allocation `iFailAt`
// failing (0: none); adds what it allocated, and what is left of it, to gSeen.
void AssignOver(int iCount, int iFailAt = 0) {
  TestList target = Nulls(iCount + 10), source = Nulls(iCount);
  bool refused = false;
  zym_alloc::Start(iFailAt);
  try {
    target = source;
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  zym_alloc::Stop();
  if (refused) { // the exception's own allocation is no concern here
    gSeen += "refused " + std::to_string(zym_alloc::BytesRequested(0)) + " bytes, ";
  } else {
    gSeen += std::to_string(zym_alloc::Allocations()) + " allocated, ";
    for (int i = 0; i < zym_alloc::Allocations(); ++i)
      gSeen += std::to_string(zym_alloc::BytesRequested(i)) + " bytes, ";
  }
  gSeen += std::to_string(zym_alloc::LiveBlocks()) + " left; ";
}

TEST_F(FeatureListAllocationTest, KeptAsideCellsWithNoBlockRetained) {
  const struct {
    const char* Name;
    void (*Run)();
    const char* Seen;
  } cases[] = {
      {"256 overwritten elements: on the stack", [] { AssignOver(256); }, "0 allocated, 0 left; "},
      {"257: exactly their block, retained", [] { AssignOver(257); },
       "1 allocated, 2064 bytes, 1 left; "},
      {"a refused larger block keeps the one retained",
       [] {
         AssignOver(300);
         AssignOver(301, 1);
         AssignOver(300);
       },
       "1 allocated, 2408 bytes, 1 left; refused 2416 bytes, 0 left; 0 allocated, 0 left; "},
  };
  static_assert(KeptAsideBytes(257) == 2064 && KeptAsideBytes(300) == 2408, "count, cells");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    gSeen.clear();
    WithNoBlockRetained(c.Run);
    EXPECT_EQ(gSeen, c.Seen);
  }
}

#if defined(__ELF__)
// The lists that the next test assigns once the library's static destructors have run. The
// function is registered before any library is initialised (the executable's preinit
// functions come first) and for no shared object, so that neither the executable's nor a
// library's finalisation runs it: exit runs it last, after them all.
TestList* gAfterUnloadTarget = nullptr;
const TestList* gAfterUnloadSource = nullptr;

void AssignAfterUnload(void*) {
  if (!gAfterUnloadTarget)
    return;
  const int retainedAtUnload = zym_alloc::LiveBlocks();
  const int allocations = zym_alloc::Allocations();
  *gAfterUnloadTarget = *gAfterUnloadSource;
  zym_alloc::Stop();
  std::fprintf(stderr, "left at unload: %d; after: %d allocated, %d left\n", retainedAtUnload,
               zym_alloc::Allocations() - allocations, zym_alloc::LiveBlocks());
}

void RegisterAfterUnload() {
  __cxxabiv1::__cxa_atexit(&AssignAfterUnload, nullptr, nullptr);
}
__attribute__((section(".preinit_array"),
               used)) void (*gRegisterAfterUnload)() = &RegisterAfterUnload;
#endif

// In a process that exits: the block retained at unload is freed then, and an assignment after
// unload retains none. The block is retained by an assignment run with no block retained, so
// that the watch has seen it allocated; the watch stays on through the exit.
TEST_F(FeatureListAllocationTest, UnloadFreesTheRetainedBlockAndRetainsNoneAfter) {
#if defined(__ELF__)
  EXPECT_EXIT(
      {
        // Never destroyed: they outlive every static destructor.
        gAfterUnloadTarget = new TestList(Nulls(1000));
        gAfterUnloadSource = new TestList(Nulls(1000));
        TestList* large = new TestList(Nulls(kPastRetained + 1));
        const TestList* source = new TestList(Nulls(kPastRetained));
        zym_alloc::Start();
        zym_alloc::CallBeforeRequest(KeptAsideBytes(kPastRetained),
                                     [] { *gAfterUnloadTarget = *gAfterUnloadSource; });
        *large = *source;
        if (zym_alloc::LiveBlocks() != 1)
          std::fprintf(stderr, "no block retained before unload\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^left at unload: 0; after: 1 allocated, 0 left\n$");
#else
  GTEST_SKIP() << "the exit order it relies on (preinit functions first, exit handlers last) "
                  "is ELF's";
#endif
}

TEST_F(FeatureListAllocationTest, IntersectionAllocatesTheTwoIdentityArraysOnly) {
  TestList first = MakeList(Pool, {0, 1, 2}), second = MakeList(Pool, {2, 3, 4, 0, 5});
  // Room for 4 is obtained before counting starts, so storing the two common elements cannot add a
  // third allocation.
  TestList result(4);
  zym_alloc::Start();
  List::Intersection(first, second, result);
  zym_alloc::Stop();
  EXPECT_EQ(zym_alloc::Allocations(), 2);
  // The arrays are requested in operand order: three pointers for `first`, then five for `second`.
  EXPECT_EQ(zym_alloc::BytesRequested(0), 3 * sizeof(IUnknown*));
  EXPECT_EQ(zym_alloc::BytesRequested(1), 5 * sizeof(IUnknown*));
  EXPECT_EQ(zym_alloc::LiveBlocks(), 0);
  // The result follows the order of `second`, where 2 comes before 0, although `first` has them
  // the other way round.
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
  // The raw pointer in slot 0, compared again after the failure. It is null for an empty list or a
  // null first element, and the comparison is then skipped.
  IUnknown* firstSlot = list.Size() ? list.SlotBits(0) : nullptr;
  // Taken once the lists and the value exist, so the references they hold are on both sides of the
  // comparison.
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
  // Not an exact count: common C++ runtimes take the exception object from malloc as well. That
  // request succeeds, since just the one numbered iFailAt fails, and its block is given back when
  // the handler ends, before LiveBlocks is read.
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
    // An identity query adds one to both figures through its paired release, so the difference
    // stays put: two queries raise each by 2. Any other release would show.
    EXPECT_EQ(after[i].Releases - after[i].IdentityQueries,
              counts[i].Releases - counts[i].IdentityQueries)
        << iPool[static_cast<int>(i)].Name();
  }
  EXPECT_TRUE(CountsMatch(iPool, {&list, &other}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// In each row the first allocation fails. Most lists are exactly full, as {0, 1} is in 2 slots, so
// that the operation has to grow them. Verification-mode QuickSort is missing here because it
// reports the failure through its verdict instead of throwing.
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
    // A run without failures counts the allocations, so the loop below can fail them one at a time
    // without assuming how many the set takes.
    zym_alloc::Start();
    probe.RemoveDuplicates(probe);
    zym_alloc::Stop();
    selfAllocations = zym_alloc::Allocations();
  }
  // With a count of 0 the loop would not run and would check nothing.
  EXPECT_GE(selfAllocations, 1);
  for (int failAt = 1; failAt <= selfAllocations; ++failAt) {
    SCOPED_TRACE("RemoveDuplicates into itself, allocation " + std::to_string(failAt));
    ExpectFailureChangesNothing(
        Pool, {"", {0, 1, 0, 0}, 0, {}, [](Lists& s) { s.L.RemoveDuplicates(s.L); }, 0}, failAt);
  }
  SCOPED_TRACE("Intersection: second identity array");
  // By the second allocation the first identity array is already held, so this checks that it is
  // given back. The result list is also the first operand and must keep its elements.
  ExpectFailureChangesNothing(
      Pool, {"", {0, 1, 2}, 0, {2, 0}, [](Lists& s) { List::Intersection(s.L, s.O, s.L); }, 0}, 2);
}

// Growth at the top of the signed 32-bit range asks for exactly the size its rule gives:
// doubling 2^30 - 1 slots is still exact, doubling past 2^30 stops at INT_MAX, and a size that
// comes to exactly INT_MAX is allowed. The allocator refuses such requests here, so the member
// throws std::bad_alloc, not std::length_error, and the list is as it was. The counts are
// forced; the failing request touches no slot. Each case fails its allocations one after
// another up to the first request of a gigabyte or more, which is the growth's, and never
// lets that one through, whatever its size.
TEST_F(FeatureListAllocationTest, GrowthAtTheTopOfTheRangeAsksForItsExactSize) {
  using Grow = std::function<void(TestList&, const FeaturePool&)>;
  const Grow append = [](TestList& t, const FeaturePool& p) { t.Append(p.Feature(X)); };
  const Grow intersection = [](TestList& t, const FeaturePool& p) {
    TestList left = MakeList(p, {X}), right = MakeList(p, {X});
    TestList::Intersection(left, right, t);
  };
  const struct {
    const char* Name;
    int Full; // the forced size and capacity
    Grow Run;
    int Slots; // what the growth asks for
  } cases[] = {
      {"Append past 2^30", 1 << 30, append, INT_MAX},
      {"InsertAt past 2^30", 1 << 30,
       [](TestList& t, const FeaturePool& p) { t.InsertAt(1, p.Feature(X)); }, INT_MAX},
      {"Intersection past 2^30", 1 << 30, intersection, INT_MAX},
      {"RemoveDuplicates into it past 2^30", 1 << 30,
       [](TestList& t, const FeaturePool& p) {
         TestList repeated = MakeList(p, {X, X});
         repeated.RemoveDuplicates(t);
       },
       INT_MAX},
      {"Append at 2^30 - 1", (1 << 30) - 1, append, INT_MAX - 1},
      {"Intersection at 2^30 - 1", (1 << 30) - 1, intersection, INT_MAX - 1},
      {"Append list: sizes adding to INT_MAX", INT_MAX - 2,
       [](TestList& t, const FeaturePool& p) {
         t.Append(MakeList(p, {X, X}));
       },
       INT_MAX},
      {"Intersection into INT_MAX - 1 full slots", INT_MAX - 1, intersection, INT_MAX},
  };
  constexpr size_t kHuge = size_t(1) << 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestList target = MakeList(Pool, {0, 1}, 4);
    size_t requested = 0; // by the allocation that failed
    for (int failAt = 1; failAt <= 8 && requested < kHuge; ++failAt) {
      target.ForceCounts(c.Full, c.Full);
      // Caught here, not by a test macro, which could allocate while the watch is on.
      bool badAlloc = false;
      zym_alloc::Start(failAt);
      try {
        c.Run(target, Pool);
      } catch (const std::bad_alloc&) {
        badAlloc = true;
      } catch (...) {
      }
      zym_alloc::Stop();
      EXPECT_TRUE(badAlloc) << "std::bad_alloc expected, allocation " << failAt << " failing";
      requested = zym_alloc::Allocations() >= failAt ? zym_alloc::BytesRequested(failAt - 1) : 0;
      EXPECT_EQ(target.RawSize(), c.Full);
      EXPECT_EQ(target.Capacity(), c.Full);
      target.ForceCounts(2, 4);
      EXPECT_TRUE(Holds(Pool, target, {0, 1}));
    }
    EXPECT_EQ(requested, static_cast<size_t>(c.Slots) * kSlot) << "the growth's request";
  }
}

TEST_F(FeatureListAllocationTest, FailedWorkingCopyGivesVerdictFalseAndKeepsTheOrder) {
  TestList list = MakeList(Pool, {3, 1, kNull, 2, 0});
  std::vector<CallCounts> counts = Pool.Snapshot();
  ScopedSortCheck verifying(true);
  zym_alloc::Start(1);
  // No handler surrounds the call: in this mode a refused working copy must not surface as an
  // exception. The input is out of order, so an unchanged list cannot be mistaken for a sorted
  // one.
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
  // Any non-null address will do as a start value: it shows that the null seen afterwards was
  // written by GetStorage and was not there before. The pointer is never dereferenced here.
  ZYMIMmiMechanicalFeature_var* block = reinterpret_cast<ZYMIMmiMechanicalFeature_var*>(&list);
  zym_alloc::Start(1);
  list.GetStorage(4, block);
  zym_alloc::Stop();
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(zym_alloc::BytesRequested(0), 4 * kSlot);
  // Handing the null back must be accepted and must leave the pointer null.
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
