// Every runtime call that the list makes, made to fail one at a time: the duplicate set's
// Insert and the smart pointer's stores through the scripted scenario, and meta-object
// creation through the interfaces. The exception must reach the caller unchanged, every count
// must stay exact, and each list must hold what its header states for a failed call. Blocks
// are left to the leak checkers (the address sanitizer's and valgrind's), which run this test.
#include "ZYMListScenario.h"

#include "ZYMMetaClass.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTarnelIfcInterfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace zym_scenario;
namespace Observe = ZYMOmRuntimeObserve;
using Point = Observe::FaultPoint;

const char* NameOf(Point iPoint) {
  switch (iPoint) {
  case Point::HashTableInsert:
    return "Insert";
  case Point::SmartPointerCopy:
    return "store";
  case Point::MetaObjectCreation:
    break;
  }
  return "meta-object creation";
}

// Runs the scenario with call `iFailAt` of `iPoint` failing (0: none); answers the calls made.
long RunScenario(Point iPoint, long iFailAt) {
  Observe::SetSortCheck(true);
  const long thrownBefore = Observe::FaultsThrown();
  long calls = 0;
  {
    World world;
    for (auto& list : world.Lists)
      list = std::make_unique<ProbedList>();
    for (const Step& step : kScenario) {
      SCOPED_TRACE(std::string(step.Name) + ", " + NameOf(iPoint) + " " + std::to_string(iFailAt) +
                   " failing");
      world.Answer = world.ExpectedAnswer = 0;
      // The step's own call that fails, counted from 1; 0 when it is in another step.
      const long failAt = iFailAt > calls ? iFailAt - calls : 0;
      bool threw = false;
      Observe::ArmFault(iPoint, failAt);
      try {
        step.Run(world);
      } catch (const Observe::InjectedFault& fault) {
        threw = true;
        EXPECT_EQ(fault.Point(), iPoint) << "another call's fault";
        EXPECT_EQ(fault.Call(), failAt) << "not the armed call's fault";
      }
      const long stepCalls = Observe::FaultCalls(iPoint);
      Observe::DisarmFaults();
      calls += stepCalls;

      // The model makes the same calls in the same order and stops where the list did.
      RuntimeCalls modelCalls(iPoint, failAt);
      bool modelThrew = false;
      try {
        step.Expect(world, modelCalls);
      } catch (const ModelFault&) {
        modelThrew = true;
      }
      EXPECT_EQ(threw, modelThrew) << "the list made " << stepCalls << " calls";
      if (!threw) {
        EXPECT_EQ(world.Answer, world.ExpectedAnswer);
        EXPECT_EQ(modelCalls.Made(), stepCalls) << "calls the model does not expect";
      }
      EXPECT_EQ(CheckWorld(world), "");
    }
    EXPECT_EQ(DestroyLists(world), "");
  }
  Observe::SetSortCheck(false);
  EXPECT_EQ(Observe::FaultsThrown(), thrownBefore + (iFailAt > 0 ? 1 : 0))
      << NameOf(iPoint) << " " << iFailAt << " never came";
  return calls;
}

TEST(RuntimeFaultSweepTest, EachFailingListCallLeavesTheStatedStateAndExactCounts) {
  long tried = 0;
  for (Point point : {Point::HashTableInsert, Point::SmartPointerCopy}) {
    const long calls = RunScenario(point, 0);
    ASSERT_GT(calls, 5) << NameOf(point) << ": the scenario hardly calls it";
    for (long failAt = 1; failAt <= calls && !HasFatalFailure(); ++failAt)
      RunScenario(point, failAt);
    tried += calls;
  }
  std::printf("runtime fault points tried: %ld\n", tried);
}

// The meta-object creators of the interfaces, in the order the sweep asks them.
using Creator = ZYMMetaClass* (*)();
struct Interface {
  const IID& Iid;
  Creator MetaObject;
};
#define ZYM_CREATOR_ROW(I) {IID_##I, &I::MetaObject},
const Interface kInterfaces[] = {ZYM_TARNELIFC_INTERFACES(ZYM_CREATOR_ROW)};
#undef ZYM_CREATOR_ROW

// Meta-objects are made once per process, and CTest runs this test in a process of its own.
// Each round asks every interface for its meta-object with one creation failing: the first
// round fails the first creation (the root's), every later round lets the creation that
// failed last succeed and fails the next one. A failure leaves that meta-object uncreated and
// the lock free.
TEST(RuntimeFaultSweepTest, EachFailingMetaObjectCreationIsRetriedByTheNextCall) {
  ASSERT_EQ(Observe::MetaObjectCreations(CLSID_ZYMBaseUnknown), 0) << "not a fresh process";
  long failures = 0;
  for (int round = 0; round < 20; ++round) {
    Observe::ArmFault(Point::MetaObjectCreation, round == 0 ? 1 : 2);
    bool threw = false;
    try {
      for (const Interface& each : kInterfaces)
        ASSERT_NE(each.MetaObject(), nullptr);
    } catch (const Observe::InjectedFault& fault) {
      threw = true;
      EXPECT_EQ(fault.Point(), Point::MetaObjectCreation);
      EXPECT_EQ(fault.Call(), round == 0 ? 1 : 2);
    }
    Observe::DisarmFaults();
    EXPECT_FALSE(Observe::GuardHeld()) << "the lock was left held";
    if (!threw)
      break;
    ++failures;
    // Root first: the failed call's interface, and every one after it, has none yet.
    bool rootMade = Observe::MetaObjectCreations(CLSID_ZYMBaseUnknown) == 1;
    int made = 0;
    for (const Interface& each : kInterfaces)
      made += Observe::MetaObjectCreations(each.Iid);
    EXPECT_EQ(made + (rootMade ? 1 : 0), failures - 1) << "round " << round;
  }
  EXPECT_EQ(failures, ZYM_TARNELIFC_INTERFACE_COUNT + 1)
      << "one failure per creation: the root's and each interface's";
  EXPECT_EQ(Observe::MetaObjectCreations(CLSID_ZYMBaseUnknown), 1);
  for (const Interface& each : kInterfaces) {
    EXPECT_EQ(Observe::MetaObjectCreations(each.Iid), 1);
    EXPECT_TRUE(each.MetaObject()->IsComplete());
    EXPECT_EQ(each.MetaObject()->GetBase(), ZYMBaseUnknown::MetaObject());
  }
  std::printf("meta-object creation fault points tried: %ld\n", failures);
}

} // namespace
