// Every allocation of a scripted scenario made to fail, one at a time. The scenario walks each
// allocating path of the list; a run with the n-th allocation failing must end each step with
// the step done or with std::bad_alloc and the lists unchanged (a failed verification copy
// instead gives the verdict false), and must end with every count and every block back.
//
// This executable replaces malloc and its kin, forwarding to glibc; it is not built where a
// sanitizer owns the heap.
#include "ZYMListOracle.h"

#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t iSize);
void* __libc_calloc(std::size_t iCount, std::size_t iSize);
void* __libc_realloc(void* iBlock, std::size_t iSize);
void __libc_free(void* iBlock);
}

namespace {

// The heap as the scenario sees it. Only allocations made while armed are counted, may fail,
// and are tracked until freed; tracking uses no heap of its own.
struct Heap {
  bool Armed = false;
  long Attempts = 0; // allocation attempts while armed
  long FailAt = -1;  // the attempt that fails, or -1
  long Failures = 0; // attempts made to fail
  static constexpr int kTracked = 1 << 14;
  void* Live[kTracked] = {};
  int LiveCount = 0;
  bool Overflowed = false;

  bool ShouldFail() {
    if (!Armed)
      return false;
    if (Attempts++ == FailAt) {
      ++Failures;
      return true;
    }
    return false;
  }
  void Track(void* iBlock) {
    if (!Armed || !iBlock)
      return;
    for (void*& slot : Live)
      if (!slot) {
        slot = iBlock;
        ++LiveCount;
        return;
      }
    Overflowed = true;
  }
  void Untrack(void* iBlock) {
    if (!iBlock || LiveCount == 0)
      return;
    for (void*& slot : Live)
      if (slot == iBlock) {
        slot = nullptr;
        --LiveCount;
        return;
      }
  }
};
Heap TheHeap;

} // namespace

// Default visibility: the build hides symbols, and a hidden malloc would not replace the C
// library's for the libraries this executable loads.
#define ZYM_INTERPOSE __attribute__((visibility("default")))
extern "C" {
ZYM_INTERPOSE void* malloc(std::size_t iSize) {
  if (TheHeap.ShouldFail())
    return nullptr;
  void* block = __libc_malloc(iSize);
  TheHeap.Track(block);
  return block;
}
ZYM_INTERPOSE void* calloc(std::size_t iCount, std::size_t iSize) {
  if (TheHeap.ShouldFail())
    return nullptr;
  void* block = __libc_calloc(iCount, iSize);
  TheHeap.Track(block);
  return block;
}
ZYM_INTERPOSE void* realloc(void* iBlock, std::size_t iSize) {
  if (TheHeap.ShouldFail())
    return nullptr;
  void* block = __libc_realloc(iBlock, iSize);
  if (block) {
    TheHeap.Untrack(iBlock);
    TheHeap.Track(block);
  }
  return block;
}
ZYM_INTERPOSE void free(void* iBlock) {
  TheHeap.Untrack(iBlock);
  __libc_free(iBlock);
}
}

namespace {

using namespace zym_oracle;

int CompareByHandle(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  int left = iLeft->Get() ? iLeft->Get()->GetFeatureId() : 0;
  int right = iRight->Get() ? iRight->Get()->GetFeatureId() : 0;
  return left - right;
}

struct World {
  Pool Objects;
  std::unique_ptr<ProbedList> Lists[3];
  Model Models[3];
  // Whatever a step returned, compared against what its model says.
  long Answer = 0;
  long ExpectedAnswer = 0;

  ProbedList& L(int iIndex) { return *Lists[iIndex]; }
  Model& M(int iIndex) { return Models[iIndex]; }
};

// One step: what it does to the lists, and what it does to their models when it completes.
struct Step {
  const char* Name;
  void (*Run)(World&);
  void (*Expect)(World&);
  bool VerificationSort; // absorbs a failed allocation: verdict false, order unchanged
};

void AppendHandle(World& ioWorld, int iList, int iHandle) {
  ioWorld.L(iList).Append(ioWorld.Objects.Make(iHandle));
}

const Step kScenario[] = {
    {"constructor with a count", [](World& w) { w.Lists[0] = std::make_unique<ProbedList>(5); },
     [](World& w) { w.M(0) = Model::WithCount(5); }, false},
    {"two-integer constructor", [](World& w) { w.Lists[2] = std::make_unique<ProbedList>(3, 7); },
     [](World& w) { w.M(2) = Model::WithCount(3); }, false},
    {"Append into the small buffer", [](World& w) { AppendHandle(w, 1, 1); },
     [](World& w) { w.M(1).Append(1); }, false},
    {"Append grows the small buffer to a block", [](World& w) { AppendHandle(w, 1, 3); },
     [](World& w) { w.M(1).Append(3); }, false},
    {"Append grows a block", [](World& w) { AppendHandle(w, 1, 5); },
     [](World& w) { w.M(1).Append(5); }, false},
    {"Append of a reference into the list", [](World& w) { w.L(1).Append(w.L(1)[1]); },
     [](World& w) { w.M(1).Append(1); }, false},
    {"InsertAt grows a full block",
     [](World& w) { w.L(1).InsertAt(2, w.Objects.Make(kNullIdentityHandle)); },
     [](World& w) {
       w.M(1).GrowForOne();
       w.M(1).Items.insert(w.M(1).Items.begin() + 1, kNullIdentityHandle);
     },
     false},
    {"Append of a list grows exactly", [](World& w) { w.L(2).Append(w.L(1)); },
     [](World& w) { w.M(2).AppendAll(w.M(1).Items); }, false},
    {"Max grows", [](World& w) { w.L(0).Max(12); }, [](World& w) { w.M(0).GrowTo(12); }, false},
    // An earlier failure may have left the list too short for the reference: fill with null.
    {"Size with a fill from the list grows",
     [](World& w) { w.L(2).Size(9, w.L(2).Size() >= 3 ? &w.L(2)[3] : nullptr); },
     [](World& w) {
       int fill = w.M(2).Size() >= 3 ? w.M(2).Items[2] : 0;
       w.M(2).GrowTo(9);
       w.M(2).Items.resize(9, fill);
     },
     false},
    {"copy constructor", [](World& w) { w.Lists[0] = std::make_unique<ProbedList>(w.L(1)); },
     [](World& w) { w.M(0) = Model::CopyOf(w.M(1)); }, false},
    {"operator= grows", [](World& w) { w.L(0) = w.L(2); },
     [](World& w) {
       w.M(0).Items = w.M(2).Items;
       w.M(0).GrowTo(w.M(0).Size());
     },
     false},
    {"RemoveDuplicates builds its set", [](World& w) { w.Answer = w.L(0).RemoveDuplicates(); },
     [](World& w) {
       std::vector<int> survivors, repeats;
       SplitDuplicates(w.M(0).Items, survivors, repeats);
       w.M(0).Items = survivors;
       w.ExpectedAnswer = static_cast<long>(repeats.size());
     },
     false},
    {"RemoveDuplicates into another list", [](World& w) { w.L(2).RemoveDuplicates(w.L(1)); },
     [](World& w) {
       std::vector<int> survivors, repeats;
       SplitDuplicates(w.M(2).Items, survivors, repeats);
       w.M(2).Items = survivors;
       for (int handle : repeats)
         w.M(1).Append(handle);
     },
     false},
    {"Intersection builds its arrays and grows the result",
     [](World& w) { ZYMListValZYMIMmiMechanicalFeature_var::Intersection(w.L(1), w.L(2), w.L(0)); },
     [](World& w) {
       for (int handle : CommonElements(w.M(1).Items, w.M(2).Items, false))
         w.M(0).Append(handle);
     },
     false},
    {"Intersection into its first list",
     [](World& w) { ZYMListValZYMIMmiMechanicalFeature_var::Intersection(w.L(2), w.L(1), w.L(2)); },
     [](World& w) {
       for (int handle : CommonElements(w.M(2).Items, w.M(1).Items, false))
         w.M(2).Append(handle);
     },
     false},
    {"RemoveDuplicates into itself", [](World& w) { w.L(1).RemoveDuplicates(w.L(1)); },
     [](World& w) {
       std::vector<int> survivors, repeats;
       SplitDuplicates(w.M(1).Items, survivors, repeats);
       survivors.insert(survivors.end(), repeats.begin(), repeats.end());
       w.M(1).Items = survivors;
     },
     false},
    {"Append of a list to itself", [](World& w) { w.L(2).Append(w.L(2)); },
     [](World& w) { w.M(2).AppendAll(std::vector<int>(w.M(2).Items)); }, false},
    {"QuickSort makes its verification copy", [](World& w) { w.L(1).QuickSort(CompareByHandle); },
     [](World& w) { std::sort(w.M(1).Items.begin(), w.M(1).Items.end()); }, true},
};

// Runs the scenario with attempt `iFailAt` failing (-1: none); answers the attempts made.
long RunScenario(long iFailAt) {
  ZYMOmRuntimeObserve::SetSortCheck(true);
  long failuresBefore = TheHeap.Failures;
  {
    World world;
    for (auto& list : world.Lists)
      list = std::make_unique<ProbedList>();
    // A step that fails leaves the models as they were, so the checks below then demand
    // that the lists are unchanged.
    for (const Step& step : kScenario) {
      ZYMOmRuntimeObserve::SortCheckStats stats = ZYMOmRuntimeObserve::GetSortCheckStats();
      long failures = TheHeap.Failures;
      bool threw = false;
      world.Answer = world.ExpectedAnswer = 0;
      TheHeap.FailAt = iFailAt;
      TheHeap.Armed = true;
      try {
        step.Run(world);
      } catch (const std::bad_alloc&) {
        TheHeap.Armed = false;
        threw = true;
      }
      TheHeap.Armed = false;
      bool failedHere = TheHeap.Failures != failures;
      SCOPED_TRACE(std::string(step.Name) + ", allocation " + std::to_string(iFailAt) + " failing");
      ZYMOmRuntimeObserve::SortCheckStats after = ZYMOmRuntimeObserve::GetSortCheckStats();
      if (threw) {
        EXPECT_TRUE(failedHere) << "std::bad_alloc without a failed allocation";
      } else if (failedHere) {
        // Only the verification copy may fail quietly: verdict false, order kept.
        EXPECT_TRUE(step.VerificationSort) << "a failed allocation went unreported";
        EXPECT_EQ(after.VerdictsFalse, stats.VerdictsFalse + 1);
      } else {
        step.Expect(world);
        EXPECT_EQ(world.Answer, world.ExpectedAnswer);
        if (step.VerificationSort) {
          EXPECT_EQ(after.VerdictsTrue, stats.VerdictsTrue + 1);
        }
      }
      std::vector<long> expected(kObjects, 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CheckList(world.Objects, world.L(i), world.Models[i]), "") << "list " << i;
        CountRefs(world.Models[i], expected);
      }
      EXPECT_EQ(world.Objects.CheckRefs(expected), "");
    }
    for (auto& list : world.Lists)
      list.reset();
    EXPECT_TRUE(world.Objects.AllAtZero())
        << world.Objects.CheckRefs(std::vector<long>(kObjects, 0));
  }
  ZYMOmRuntimeObserve::SetSortCheck(false);
  EXPECT_EQ(TheHeap.LiveCount, 0) << "blocks still allocated, allocation " << iFailAt;
  EXPECT_FALSE(TheHeap.Overflowed);
  if (iFailAt >= 0) {
    EXPECT_EQ(TheHeap.Failures, failuresBefore + 1) << "allocation " << iFailAt << " never came";
  }
  long attempts = TheHeap.Attempts;
  TheHeap.Attempts = 0;
  TheHeap.FailAt = -1;
  return attempts;
}

TEST(AllocationFailureSweepTest, EachFailingAllocationLeavesTheListsWholeAndNothingLeaks) {
  long points = RunScenario(-1);
  ASSERT_GT(points, static_cast<long>(sizeof(kScenario) / sizeof(kScenario[0])) / 2)
      << "the scenario hardly allocates: is malloc replaced?";
  for (long failAt = 0; failAt < points; ++failAt) {
    RunScenario(failAt);
  }
  std::printf("allocation failure points tried: %ld\n", points);
}

} // namespace
