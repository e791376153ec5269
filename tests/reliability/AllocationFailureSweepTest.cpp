// Every allocation of a scripted scenario made to fail, one at a time. The scenario walks each
// allocating path of the list; a run with the n-th allocation failing must end each step with
// the step done or with std::bad_alloc and the lists unchanged (a failed verification copy
// instead gives the verdict false), and must end with every count and every block back.
//
// This executable replaces malloc and its kin, forwarding to glibc; it is not built where a
// sanitizer owns the heap.
#include "ZYMListScenario.h"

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
using namespace zym_scenario;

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
        RuntimeCalls none;
        step.Expect(world, none);
        EXPECT_EQ(world.Answer, world.ExpectedAnswer);
        if (step.VerificationSort) {
          EXPECT_EQ(after.VerdictsTrue, stats.VerdictsTrue + 1);
        }
      }
      EXPECT_EQ(CheckWorld(world), "");
    }
    EXPECT_EQ(DestroyLists(world), "");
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
