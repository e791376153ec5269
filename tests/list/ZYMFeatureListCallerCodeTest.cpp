// Code that a list runs (an element's destructor, its identity query, a comparison) turning
// back to that very list: every member that calls such code, crossed with what the code does.
// Reads and searches see a whole list; an edit that would conflict with the running member
// ends in the fatal error that names it; every other row ends with every count exact.
#include "ZYMAborted.h"
#include "ZYMTestList.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace zym_test;

namespace {

using Feature_var = ZYMIMmiMechanicalFeature_var;
using PlainList = ZYMListValZYMIMmiMechanicalFeature_var;

// Pool indices: eight plain objects, then P, Q and R, which answer the identity of A, B and D
// with counts of their own, and N, whose identity is null.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5, G = 6, H = 7;
constexpr int P = 8, Q = 9, R = 10, N = 11;
constexpr int kAppended = G; // what the append action adds

const char* const kReleasing = "list edited while it releases its elements";
const char* const kDestroying = "list edited while it is destroyed";
const char* const kWalking = "list edited by a query or release of its own identity walk";
const char* const kSorting = "list edited by a comparison of its own QuickSort";

// The element whose identity pool object `iIndex` answers, or kNull.
int IdentityIndex(int iIndex) {
  switch (iIndex) {
  case P:
    return A;
  case Q:
    return B;
  case R:
    return D;
  case N:
    return kNull;
  default:
    return iIndex;
  }
}

// Where the code runs.
enum class Trigger { FinalRelease, IdentityQuery, Comparison };
// What an exception from that code leads to.
enum class OnThrow { Terminates, Throws, ThrowsInSomeOrder };

// The lists of one row: `List` is operated on (on the heap, so that the code may delete it);
// `Other` is an argument, `Result` a list the member appends to, `Assigned` what the assign
// action assigns.
struct World {
  FeaturePool& Pool;
  TestList* List = nullptr;
  PlainList* Base = nullptr; // the same list as its exported class, taken while it lived
  TestList Other;
  TestList Result;
  TestList Assigned;
  bool Destroyed = false;

  void Fill(TestList& ioList, const Ids& iIds) {
    for (int id : iIds)
      ioList.Append(Pool.Feature(id));
  }
  Feature_var Var(int iIndex) const { return Pool.Feature(iIndex); }
};

using Run = std::function<void(World&)>;

// One member that calls code of other modules, and what that code sees and leaves. The
// setters keep the table one row a line or two.
struct Row {
  Row(const char* iName, const char* iText, Trigger iWhere, OnThrow iThrow, int iHooked,
      Ids iInitial, Ids iOther, Run iMember)
      : Name(iName), Text(iText), Where(iWhere), Throw(iThrow), Hooked(iHooked),
        Initial(std::move(iInitial)), OtherIds(std::move(iOther)), Member(std::move(iMember)) {}

  const char* Name;
  const char* Text; // the fatal error of an edit; null when edits work
  Trigger Where;
  OnThrow Throw; // what an exception from the code leads to
  int Hooked;    // the element whose code runs
  Ids Initial;
  Ids OtherIds;
  Run Member;                // the member under test
  Ids Seen = Initial;        // what the code reads
  Ids After = Initial;       // the list when the member is done (unused once destroyed)
  Ids AfterThrow = After;    // the list after an exception from the code
  Ids ResultAfter;           // the list the member appends to
  bool DestroysList = false; // the member itself destroys the list

  Row& Sees(Ids iSeen) {
    Seen = std::move(iSeen);
    return *this;
  }
  // Also after an exception, unless Thrown says otherwise.
  Row& Leaves(Ids iAfter) {
    After = AfterThrow = std::move(iAfter);
    return *this;
  }
  Row& Thrown(Ids iAfterThrow) {
    AfterThrow = std::move(iAfterThrow);
    return *this;
  }
  Row& Appends(Ids iResultAfter) {
    ResultAfter = std::move(iResultAfter);
    return *this;
  }
};

// A pass that releases several elements: a throwing release ends the program.
Row Releasing(const char* iName, const char* iText, int iHooked, Ids iInitial, Ids iOther,
              Run iMember) {
  return Row(iName, iText, Trigger::FinalRelease, OnThrow::Terminates, iHooked, iInitial, iOther,
             iMember);
}
// A member whose releases leave the list whole, so that the exception reaches the caller.
Row Last(const char* iName, const char* iText, int iHooked, Ids iInitial, Ids iOther, Run iMember) {
  return Row(iName, iText, Trigger::FinalRelease, OnThrow::Throws, iHooked, iInitial, iOther,
             iMember);
}
// An identity walk, at the identity query of `iHooked`.
Row Walking(const char* iName, int iHooked, Ids iInitial, Ids iOther, Run iMember) {
  return Row(iName, kWalking, Trigger::IdentityQuery, OnThrow::Throws, iHooked, iInitial, iOther,
             iMember);
}

// Comparison by feature id that runs gCompareHook once, at its first call.
std::function<void()> gCompareHook;
int HookedCompare(Feature_var* iLeft, Feature_var* iRight) {
  if (std::function<void()> hook = std::exchange(gCompareHook, nullptr))
    hook();
  int left = (*iLeft)->GetFeatureId(), right = (*iRight)->GetFeatureId();
  return left < right ? -1 : (left > right ? 1 : 0);
}

// The comparisons of a sort mode, at their first call: nothing has moved yet.
Row Sorting(const char* iName, bool iVerified) {
  Row row(iName, kSorting, Trigger::Comparison,
          iVerified ? OnThrow::Throws : OnThrow::ThrowsInSomeOrder, B, {D, C, B, A}, {},
          [iVerified](World& ioWorld) {
            ScopedSortCheck mode(iVerified);
            ioWorld.List->QuickSort(&HookedCompare);
          });
  row.After = {A, B, C, D}; // verification restores the previous order on an exception
  return row;
}

const std::vector<Row>& Rows() {
  using W = World&;
  const Ids abcd{A, B, C, D}, dup{A, B, P, C}, none;
  // Long enough for Intersection to hash the second list's identities: 32 x 33 > 1024.
  Ids abcd8;
  for (int k = 0; k < 8; ++k)
    abcd8.insert(abcd8.end(), abcd.begin(), abcd.end());
  const Ids c33(33, C);
  static const std::vector<Row> rows = {
      // Passes that release several elements.
      Releasing("RemoveAll", kReleasing, B, abcd, none, [](W w) { w.List->RemoveAll(); })
          .Sees({})
          .Leaves({}),
      Releasing("RemoveAllKeepingTheStorage", kReleasing, B, abcd, none,
                [](W w) { w.List->RemoveAll(ZYMCollec::KeepAllocation); })
          .Sees({})
          .Leaves({}),
      Releasing("SizeShrinking", kReleasing, C, abcd, none, [](W w) { w.List->Size(1); })
          .Sees({A})
          .Leaves({A}),
      [] {
        Row row = Releasing("Destructor", kDestroying, C, {A, B, C, D}, {}, [](W w) {
                    w.Destroyed = true;
                    delete w.Base;
                  }).Sees({A, B});
        row.DestroysList = true;
        return row;
      }(),
      Releasing("AssignReleasingPastTheNewSize", kReleasing, C, abcd, {E, F},
                [](W w) { *w.Base = w.Other; })
          .Sees({E, F})
          .Leaves({E, F}),
      Releasing("AssignReleasingAnOverwrittenElement", kReleasing, A, abcd, {E, F},
                [](W w) { *w.Base = w.Other; })
          .Sees({E, F})
          .Leaves({E, F}),
      Releasing("AssignGrowing", kReleasing, A, {A, B}, {E, F, H}, [](W w) { *w.Base = w.Other; })
          .Sees({E, F, H})
          .Leaves({E, F, H}),
      Last("AssignOneElement", kReleasing, A, {A}, {E}, [](W w) { *w.Base = w.Other; })
          .Sees({E})
          .Leaves({E}),
      Releasing("RemoveListReleasing", kWalking, B, abcd, {Q}, [](W w) { w.List->Remove(w.Other); })
          .Sees({A, C, D})
          .Leaves({A, C, D}),
      Releasing("RemoveNullsReleasing", kWalking, N, {A, N, B}, none,
                [](W w) { w.List->RemoveNulls(); })
          .Sees({A, B})
          .Leaves({A, B}),
      Last("RemoveDuplicatesReleasing", kWalking, P, dup, none,
           [](W w) { w.List->RemoveDuplicates(); })
          .Sees({A, B})
          .Leaves({A, B, C}),
      // Members whose release is their last step: the list is whole and may be edited.
      Last("RemovePosition", nullptr, B, abcd, none, [](W w) { w.List->RemovePosition(2); })
          .Sees({A, C, D})
          .Leaves({A, C, D}),
      Last("RemoveValueReleasing", nullptr, B, abcd, none,
           [](W w) { w.List->RemoveValue(w.Var(Q)); })
          .Sees({A, C, D})
          .Leaves({A, C, D}),
      Last("Replace", nullptr, B, abcd, none, [](W w) { w.List->Replace(2, w.Var(H)); })
          .Sees({A, H, C, D})
          .Leaves({A, H, C, D}),
      // Identity walks.
      Walking("Locate", B, abcd, none, [](W w) { EXPECT_EQ(w.List->Locate(w.Var(C)), 3); }),
      Walking("NbOccur", B, abcd, none, [](W w) { EXPECT_EQ(w.List->NbOccur(w.Var(C)), 1); }),
      Walking("GetImplementationList", B, abcd, none,
              [](W w) {
                IUnknown** identities = nullptr;
                w.List->GetImplementationList(4, identities);
                EXPECT_EQ(identities[1], w.Pool[B].IdentityPointer());
                delete[] identities;
              }),
      Walking("RemoveValueWalking", B, abcd, none,
              [](W w) { EXPECT_EQ(w.List->RemoveValue(w.Var(R)), 4); })
          .Leaves({A, B, C})
          .Thrown(abcd),
      Walking("RemoveListWalking", C, abcd, {Q, R},
              [](W w) { EXPECT_EQ(w.List->Remove(w.Other), 2); })
          .Sees({A, C, D})
          .Leaves({A, C})
          .Thrown({A, C, D}),
      Walking("RemoveNullsWalking", B, {A, N, B}, none,
              [](W w) { EXPECT_EQ(w.List->RemoveNulls(), 1); })
          .Sees({A}) // the survivors found so far, as RemoveDuplicates shows them
          .Leaves({A, B}),
      Walking("RemoveDuplicatesWalking", C, dup, none,
              [](W w) { EXPECT_EQ(w.List->RemoveDuplicates(), 1); })
          .Sees({A, B})
          .Leaves({A, B, C}),
      Walking("RemoveDuplicatesIntoAnother", C, dup, none,
              [](W w) { w.List->RemoveDuplicates(w.Result); })
          .Leaves({A, B, C})
          .Thrown(dup)
          .Appends({P}),
      Walking("RemoveDuplicatesIntoItself", C, dup, none,
              [](W w) { w.List->RemoveDuplicates(*w.List); })
          .Sees({A, B})
          .Leaves({A, B, C, P}),
      Walking("IntersectionOfTheFirstList", B, abcd, {C, E},
              [](W w) { TestList::Intersection(*w.List, w.Other, w.Result); })
          .Appends({C}),
      Walking("IntersectionOfTheSecondList", B, abcd, {C, E},
              [](W w) { TestList::Intersection(w.Other, *w.List, w.Result); })
          .Appends({C}),
      Walking("IntersectionHashingOfTheFirstList", B, abcd8, c33,
              [](W w) { TestList::Intersection(*w.List, w.Other, w.Result); })
          .Appends(Ids(8, C)),
      Walking("IntersectionHashingOfTheSecondList", B, abcd8, c33,
              [](W w) { TestList::Intersection(w.Other, *w.List, w.Result); })
          .Appends(c33),
      Sorting("QuickSortNormal", false),
      Sorting("QuickSortVerified", true),
  };
  return rows;
}

// What the code does.
enum class Action { Read, Search, RemoveItself, Append, Assign, Destroy, Throw };

struct HookThrown {};

// The pointer bits of slot `iIndex`, read without any call, also past the size.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
IUnknown*
RawSlot(const PlainList& iList, int iIndex) {
  return *reinterpret_cast<IUnknown* const*>(iList.Storage() + iIndex);
}

// What the code observed.
struct Observed {
  bool Ran = false;
  Ids Seen;
  int Found = -1;
  int Removed = -1;
  int SlotsHoldingSelf = -1; // of the row's first slots, those still holding the dying object
};

enum class Outcome { Works, Fatal, Terminates, Throws, ThrowsInSomeOrder };

struct Expected {
  Outcome What;
  const char* Text = nullptr;
  Ids After;
  bool Destroyed = false;
};

// 1-based position of the first element of `iSeen` with the identity of `iIndex`, or 0.
int PositionOfIdentity(const Ids& iSeen, int iIndex) {
  for (size_t i = 0; i < iSeen.size(); ++i)
    if (IdentityIndex(iSeen[i]) == IdentityIndex(iIndex))
      return static_cast<int>(i) + 1;
  return 0;
}

// The documented result of one row and action.
Expected ExpectedFor(const Row& iRow, Action iAction) {
  const Expected works{Outcome::Works, nullptr, iRow.After, iRow.DestroysList};
  const Expected fatal{Outcome::Fatal, iRow.Text, {}, false};
  switch (iAction) {
  case Action::Read:
  case Action::Search:
    return works;
  case Action::RemoveItself:
    if (iRow.Where == Trigger::Comparison) // RemoveValue checks the sort's mark on entry
      return fatal;
    return PositionOfIdentity(iRow.Seen, iRow.Hooked) ? fatal : works;
  case Action::Append: {
    if (iRow.Text)
      return fatal;
    Expected appended = works;
    appended.After.push_back(kAppended);
    return appended;
  }
  case Action::Assign:
    return iRow.Text ? fatal : Expected{Outcome::Works, nullptr, {E, F}, false};
  case Action::Destroy:
    return iRow.Text ? fatal : Expected{Outcome::Works, nullptr, {}, true};
  case Action::Throw:
    switch (iRow.Throw) {
    case OnThrow::Terminates:
      return {Outcome::Terminates, nullptr, {}, false};
    case OnThrow::Throws:
      return {Outcome::Throws, nullptr, iRow.AfterThrow, false};
    case OnThrow::ThrowsInSomeOrder:
      return {Outcome::ThrowsInSomeOrder, nullptr, iRow.Initial, false};
    }
  }
  return fatal;
}

const char* ActionName(Action iAction) {
  static const char* const names[] = {"Read",   "Search",  "RemoveItself", "Append",
                                      "Assign", "Destroy", "Throw"};
  return names[static_cast<int>(iAction)];
}

using Param = std::tuple<size_t, Action>;

class FeatureListCallerCodeTest : public FeaturePoolTest,
                                  public ::testing::WithParamInterface<Param> {
protected:
  FeatureListCallerCodeTest() : FeaturePoolTest(8) {
    for (int i = 0; i < 3; ++i)
      Pool.Add();
    Pool.Add(Facets::Feature, Identity::Null);
    Pool[P].AnswerIdentityOf(Pool[A]);
    Pool[Q].AnswerIdentityOf(Pool[B]);
    Pool[R].AnswerIdentityOf(Pool[D]);
  }
  ~FeatureListCallerCodeTest() override {
    gCompareHook = nullptr;
    for (int i = 0; i < Pool.Size(); ++i) {
      Pool[i].OnFinalRelease(nullptr);
      Pool[i].OnIdentityQuery(nullptr);
    }
  }

  // Builds the row's lists, sets the action at the row's trigger and runs the member.
  void Run(World& ioWorld, const Row& iRow, Action iAction, Observed& oObserved) {
    ioWorld.List = new TestList;
    ioWorld.Base = ioWorld.List;
    ioWorld.Fill(*ioWorld.List, iRow.Initial);
    ioWorld.Fill(ioWorld.Other, iRow.OtherIds);
    ioWorld.Fill(ioWorld.Assigned, {E, F});
    PlainList* list = ioWorld.Base;
    const int self = iRow.Hooked;
    const size_t initial = iRow.Initial.size();
    std::function<void()> action = [&ioWorld, &oObserved, list, self, initial, iAction] {
      oObserved.Ran = true;
      switch (iAction) {
      case Action::Read:
        for (int pos = 1; pos <= list->Size(); ++pos)
          oObserved.Seen.push_back(ioWorld.Pool.IndexOf((*list)[pos].GetIUnknown()));
        oObserved.SlotsHoldingSelf = 0; // the storage has at least the row's first slots
        for (int i = 0; i < static_cast<int>(initial); ++i)
          oObserved.SlotsHoldingSelf += ioWorld.Pool.IndexOf(RawSlot(*list, i)) == self ? 1 : 0;
        break;
      case Action::Search:
        oObserved.Found = list->Locate(ioWorld.Var(self));
        break;
      case Action::RemoveItself:
        oObserved.Removed = list->RemoveValue(ioWorld.Var(self));
        break;
      case Action::Append:
        list->Append(ioWorld.Var(kAppended));
        break;
      case Action::Assign:
        *list = ioWorld.Assigned;
        break;
      case Action::Destroy:
        ioWorld.Destroyed = true;
        delete list;
        break;
      case Action::Throw:
        throw HookThrown();
      }
    };
    switch (iRow.Where) {
    case Trigger::FinalRelease:
      Pool[self].OnFinalRelease(action);
      break;
    case Trigger::IdentityQuery:
      Pool[self].OnIdentityQuery(action);
      break;
    case Trigger::Comparison:
      gCompareHook = action;
      break;
    }
    iRow.Member(ioWorld);
  }
};

TEST_P(FeatureListCallerCodeTest, EndsAsDocumented) {
  const Row& row = Rows()[std::get<0>(GetParam())];
  const Action action = std::get<1>(GetParam());
  const Expected expected = ExpectedFor(row, action);
  World world{Pool, nullptr, nullptr, {}, {}, {}, false};
  Observed observed;
  switch (expected.What) {
  case Outcome::Fatal:
    EXPECT_DEATH(Run(world, row, action, observed),
                 std::string("ZYMLISTV_ZYMIMmiMechanicalFeature\\.cpp:16: fatal error: ") +
                     expected.Text + "\n");
    break;
  case Outcome::Terminates:
    EXPECT_EXIT(Run(world, row, action, observed), zym_test::Aborted(), "HookThrown");
    break;
  case Outcome::Works:
    Run(world, row, action, observed);
    break;
  case Outcome::Throws:
  case Outcome::ThrowsInSomeOrder:
    EXPECT_THROW(Run(world, row, action, observed), HookThrown);
    break;
  }
  if (expected.What == Outcome::Fatal || expected.What == Outcome::Terminates) {
    EXPECT_FALSE(observed.Ran) << "the code ran in this process";
  } else {
    EXPECT_TRUE(observed.Ran) << "the code never ran";
  }
  if (observed.Ran && action == Action::Read) {
    EXPECT_EQ(observed.Seen, row.Seen);
    if (row.Where == Trigger::FinalRelease) {
      EXPECT_EQ(observed.SlotsHoldingSelf, 0) << "the slot being released is not null";
    }
  } else if (observed.Ran && action == Action::Search) {
    EXPECT_EQ(observed.Found, PositionOfIdentity(row.Seen, row.Hooked));
  } else if (observed.Ran && action == Action::RemoveItself) {
    EXPECT_EQ(observed.Removed, 0);
  }
  EXPECT_EQ(world.Destroyed, expected.Destroyed);
  const bool returned = expected.What != Outcome::Fatal && expected.What != Outcome::Terminates;
  if (returned && !world.Destroyed) {
    if (expected.What == Outcome::ThrowsInSomeOrder) {
      Ids held = Contents(Pool, *world.List);
      std::sort(held.begin(), held.end());
      Ids sorted = expected.After;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(held, sorted);
      EXPECT_TRUE(world.List->Invariants());
    } else {
      EXPECT_TRUE(Holds(Pool, *world.List, expected.After));
    }
  }
  if (returned) {
    EXPECT_TRUE(Holds(Pool, world.Other, row.OtherIds));
    EXPECT_TRUE(
        Holds(Pool, world.Result, expected.What == Outcome::Works ? row.ResultAfter : Ids{}));
    EXPECT_TRUE(Holds(Pool, world.Assigned, {E, F}));
    if (world.Destroyed)
      EXPECT_TRUE(CountsMatch(Pool, {&world.Other, &world.Result, &world.Assigned}));
    else
      EXPECT_TRUE(CountsMatch(Pool, {world.List, &world.Other, &world.Result, &world.Assigned}));
  }
  if (!world.Destroyed)
    delete world.List;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& iInfo) {
  return std::string(Rows()[std::get<0>(iInfo.param)].Name) + "_" +
         ActionName(std::get<1>(iInfo.param));
}

INSTANTIATE_TEST_SUITE_P(MembersAndActions, FeatureListCallerCodeTest,
                         ::testing::Combine(::testing::Range(size_t(0), Rows().size()),
                                            ::testing::Values(Action::Read, Action::Search,
                                                              Action::RemoveItself, Action::Append,
                                                              Action::Assign, Action::Destroy,
                                                              Action::Throw)),
                         &ParamName);

} // namespace
