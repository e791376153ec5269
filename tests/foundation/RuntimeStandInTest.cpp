// The runtime and string-library stand-ins the library is built against: the pointer set, the
// object-model lock, fatal errors, the sort-verification switch and the string class.
#include "ZYMBaseUnknown.h"
#include "ZYMCollec.h"
#include "ZYMFatalError.h"
#include "ZYMHashTable.h"
#include "ZYMMetaClass.h"
#include "ZYMOmGuard.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTextBaseObserve.h"
#include "ZYMUnicodeString.h"

#include "ZYMAborted.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Observe = ZYMOmRuntimeObserve;

// A plain pointer hash, the pointer's low 32 bits, which strided keys share most of: the set's
// own mixing must spread them. Equal pointers compare 0; each comparison is counted.
unsigned int LowBits(void* iKey) {
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(iKey));
}
long gComparisons = 0;
int SamePointer(void* iLeft, void* iRight) {
  ++gComparisons;
  return iLeft == iRight ? 0 : 1;
}

struct KeyPattern {
  const char* Name;
  std::uintptr_t Stride; // distance between keys; 0 for heap blocks
  int Count;
  int Presize;
  // Most comparisons a Locate of a stored key makes, on average: the occupied slots it crosses
  // at a load of at most one half. 0 where the hashes themselves collide.
  double MeanComparisonsAtMost;
};

class HashTablePatternTest : public ::testing::TestWithParam<KeyPattern> {};

TEST_P(HashTablePatternTest, EveryKeyIsAddedOnceAndFoundAgain) {
  const KeyPattern& pattern = GetParam();
  std::vector<std::unique_ptr<char>> blocks;
  std::vector<void*> keys;
  for (int i = 0; i < pattern.Count; ++i) {
    if (pattern.Stride == 0) {
      blocks.emplace_back(new char);
      keys.push_back(blocks.back().get());
    } else {
      // Never dereferenced: the set only hashes and compares its keys.
      keys.push_back(reinterpret_cast<void*>(std::uintptr_t{0x10000} +
                                             static_cast<std::uintptr_t>(i) * pattern.Stride));
    }
  }

  ZYMHashTable table(&LowBits, &SamePointer, pattern.Presize);
  for (void* key : keys)
    ASSERT_EQ(table.Insert(key), 1) << key;
  EXPECT_EQ(table.Size(), pattern.Count);
  for (void* key : keys)
    EXPECT_EQ(table.Insert(key), 0) << key;
  gComparisons = 0;
  for (void* key : keys)
    EXPECT_EQ(table.Locate(key), key);
  if (pattern.MeanComparisonsAtMost > 0) {
    EXPECT_LE(static_cast<double>(gComparisons) / pattern.Count, pattern.MeanComparisonsAtMost);
  }
  EXPECT_EQ(table.Size(), pattern.Count);
  EXPECT_EQ(table.Locate(reinterpret_cast<void*>(std::uintptr_t{0x8})), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, HashTablePatternTest,
    ::testing::Values(KeyPattern{"Pages", 4096, 5000, 0, 2.5},
                      KeyPattern{"Pages", 4096, 5000, 5000, 2.5},
                      KeyPattern{"CacheLines", 64, 5000, 0, 2.5},
                      KeyPattern{"CacheLines", 64, 5000, 16, 2.5},
                      KeyPattern{"Heap", 0, 5000, 0, 2.5}, KeyPattern{"Heap", 0, 3, 1, 0},
                      // Keys 4 GiB apart: the low 32 bits, hence the hashes, all collide.
                      KeyPattern{"SameLowBits", std::uintptr_t{1} << 32, 300, 0, 0}),
    [](const ::testing::TestParamInfo<KeyPattern>& iInfo) {
      return std::string(iInfo.param.Name) + "_" + std::to_string(iInfo.param.Count) + "_presize" +
             std::to_string(iInfo.param.Presize);
    });

TEST(HashTable, EqualityIsTheCallersComparisonNotTheAddress) {
  // Keys are equal when the integers they point at are.
  auto valueHash = [](void* iKey) { return static_cast<unsigned int>(*static_cast<int*>(iKey)); };
  // Follows the table's convention that 0 means equal. It must agree with the hash: keys that
  // compare equal need the same hash, or the search for one could start away from the other.
  auto sameValue = [](void* iLeft, void* iRight) {
    return *static_cast<int*>(iLeft) == *static_cast<int*>(iRight) ? 0 : 1;
  };
  // The first two differ in address but both hash to 7 and compare equal, so only one of them is
  // stored. The third hashes to 8, which makes the final size 2.
  int first = 7, sameAsFirst = 7, other = 8;
  ZYMHashTable table(valueHash, sameValue, 4);
  EXPECT_EQ(table.Insert(&first), 1);
  EXPECT_EQ(table.Insert(&sameAsFirst), 0);
  EXPECT_EQ(table.Insert(&other), 1);
  EXPECT_EQ(table.Locate(&sameAsFirst), &first) << "answers the stored key";
  EXPECT_EQ(table.Size(), 2);
}

// Null hashes to 0 and counts as a key like the others. The checks go through Insert's answer and
// the size because Locate returns null both for a stored null key and for an absent one.
TEST(HashTable, NullKeyIsAddedOnce) {
  ZYMHashTable table(&LowBits, &SamePointer, 0);
  EXPECT_EQ(table.Insert(nullptr), 1);
  EXPECT_EQ(table.Insert(nullptr), 0);
  int value = 0;
  EXPECT_EQ(table.Insert(&value), 1);
  EXPECT_EQ(table.Size(), 2);
}

// Every key of these tables hashes alike, so they sit in one probe run from a single home slot;
// over the homes of the constants tried, runs start near the end of the eight slots and wrap
// to the first. Four keys fit in eight slots without growth.
unsigned int gConstantHash = 0;
// The table takes a plain function with no context argument, so the value to return is passed
// through the global.
unsigned int ConstantHash(void*) {
  return gConstantHash;
}

TEST(HashTable, ProbeRunsThatWrapPastTheEndAreSearchedToTheirEnd) {
  // Four keys go into each table. The fifth is kept out, to be looked up as a missing key with the
  // same hash as the stored ones.
  int keys[5] = {};
  for (unsigned int constant = 0; constant < 64; ++constant) {
    SCOPED_TRACE("hash " + std::to_string(constant));
    // Set before the table is built and left alone while the table lives. Changing it with keys
    // stored would move their home slot, and searches would start in the wrong place.
    gConstantHash = constant;
    ZYMHashTable table(&ConstantHash, &SamePointer, 4);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(table.Insert(&keys[i]), 1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(table.Locate(&keys[i]), &keys[i]);
      EXPECT_EQ(table.Insert(&keys[i]), 0);
    }
    // This search has to pass all four stored keys, across the wrap where there is one, and stop
    // at the first free slot. Stopping too early would show in the loop above instead, as a stored
    // key not found.
    EXPECT_EQ(table.Locate(&keys[4]), nullptr) << "a key never added";
    EXPECT_EQ(table.Size(), 4);
  }
}

// The smart pointer holding the only reference: assigning it from itself, or casting it from
// its own pointer, must take the new reference before giving up the old one.
TEST(SmartPointer, SelfAssignmentAndCastFromItsOwnPointerKeepTheOnlyReference) {
  // A baseline, not an assumed zero: objects made earlier in the same process may still be live.
  const long liveBefore = Observe::LiveObjects();
  ZYMBaseUnknown* object = new ZYMBaseUnknown; // the creator's reference
  ZYMBaseUnknown_var held;
  // The cast adds a reference, taking the count to 2, and the Release below brings it back to 1.
  // From then on the raw pointer is only an observer and dangles once the smart pointer lets go.
  held.CastTo(object, IID_IUnknown);
  object->Release(); // `held` has the only reference now
  ASSERT_EQ(object->GetRefCount(), 1u);

  ZYMBaseUnknown_var& same = held;
  held = same;
  EXPECT_EQ(Observe::LiveObjects(), liveBefore + 1) << "destroyed by its own assignment";
  EXPECT_EQ(held.GetIUnknown(), static_cast<IUnknown*>(object));
  EXPECT_EQ(object->GetRefCount(), 1u);

  held.CastTo(held.GetIUnknown(), CLSID_ZYMBaseUnknown);
  EXPECT_EQ(Observe::LiveObjects(), liveBefore + 1) << "destroyed by a cast from itself";
  EXPECT_EQ(held.GetIUnknown(), static_cast<IUnknown*>(object));
  EXPECT_EQ(object->GetRefCount(), 1u);

  // A refused query empties it, and the only reference goes with it.
  const IID refused = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The query is made on the held object itself, so that object must stay alive until the query
  // has answered. Then the count goes from 1 to 0, the object is destroyed, and the raw pointer
  // must not be used again.
  held.CastTo(held.GetIUnknown(), refused);
  EXPECT_TRUE(held.IsNull());
  EXPECT_EQ(Observe::LiveObjects(), liveBefore);
}

// The fault switch fails exactly the armed call of the armed point, before that call changes
// anything, and counts only while armed.
TEST(FaultSwitch, FailsTheArmedCallOnlyAndChangesNothing) {
  using Point = Observe::FaultPoint;
  int keys[3] = {};
  ZYMHashTable table(&LowBits, &SamePointer, 4);
  ZYMBaseUnknown* object = new ZYMBaseUnknown;
  ZYMBaseUnknown_var source, target;
  source.CastTo(object, IID_IUnknown);
  object->Release();

  // Each point keeps its own count. The Insert calls below are number 1, which succeeds, number 2,
  // which throws, and number 3, which succeeds again. The cast that filled the source pointer came
  // before arming and is not counted.
  Observe::ArmFault(Point::HashTableInsert, 2);
  Observe::ArmFault(Point::SmartPointerCopy, 0); // counted, never failed
  EXPECT_EQ(table.Insert(&keys[0]), 1);
  target = source;
  try {
    table.Insert(&keys[1]);
    ADD_FAILURE() << "the second Insert did not throw";
  } catch (const Observe::InjectedFault& fault) {
    EXPECT_EQ(fault.Point(), Point::HashTableInsert);
    EXPECT_EQ(fault.Call(), 2);
    // Binding to this base compiles only because the injected fault derives from it, so code that
    // catches std::bad_alloc also catches the fault.
    const std::bad_alloc& asAllocationFailure = fault; // what callers meet in service
    EXPECT_STREQ(asAllocationFailure.what(), "runtime call made to fail");
  }
  EXPECT_EQ(table.Size(), 1) << "the failed Insert added its key";
  EXPECT_EQ(table.Locate(&keys[1]), nullptr);
  EXPECT_EQ(table.Insert(&keys[2]), 1) << "only the armed call fails";
  // The failed call is counted too: two keys were added by three calls.
  EXPECT_EQ(Observe::FaultCalls(Point::HashTableInsert), 3);
  EXPECT_EQ(Observe::FaultCalls(Point::SmartPointerCopy), 1);

  // Arming a point again starts its count afresh. One copy has been counted by now, yet the next
  // one is call 1. The count of the other point is left as it was.
  Observe::ArmFault(Point::SmartPointerCopy, 1);
  ZYMBaseUnknown_var empty;
  // Had this assignment gone through, the target would be empty and the count would be 1. The two
  // checks below show that neither happened: the source and the target still hold one reference
  // each.
  EXPECT_THROW(target = empty, Observe::InjectedFault);
  EXPECT_EQ(target.GetIUnknown(), static_cast<IUnknown*>(object)) << "a failed store changed it";
  EXPECT_EQ(object->GetRefCount(), 2u);
  // The copy is a local of this statement, so its extra reference is gone again by the end of the
  // line.
  EXPECT_NO_THROW(ZYMBaseUnknown_var copy(source)) << "the armed call has failed already";
  Observe::DisarmFaults();
  // The key whose Insert failed earlier can be added now, so the fault left no trace of it in the
  // table.
  EXPECT_EQ(table.Insert(&keys[1]), 1);
  EXPECT_EQ(Observe::FaultCalls(Point::HashTableInsert), 3) << "counted while disarmed";
}

// What the switchable calls work on: a set holding one key, and two objects, each held by one
// smart pointer only.
struct SwitchSubjects {
  ZYMHashTable Set{&LowBits, &SamePointer, 4};
  int Stored = 0, New = 0;
  ZYMBaseUnknown* Object = new ZYMBaseUnknown;
  ZYMBaseUnknown* Other = new ZYMBaseUnknown;
  ZYMBaseUnknown_var Source, Target, Empty;

  SwitchSubjects() {
    Set.Insert(&Stored);
    Source.CastTo(Object, IID_IUnknown);
    Object->Release();
    Target.CastTo(Other, IID_IUnknown);
    Other->Release();
  }
  // What differs from the state above; empty when nothing does.
  std::string Changes() {
    std::string changes;
    if (Set.Size() != 1 || Set.Locate(&New) || Set.Locate(&Stored) != &Stored)
      changes += " the set's keys;";
    if (Object->GetRefCount() != 1u)
      changes += " the source object's count " + std::to_string(Object->GetRefCount()) + ";";
    if (Other->GetRefCount() != 1u)
      changes += " the target object's count " + std::to_string(Other->GetRefCount()) + ";";
    if (Source.GetIUnknown() != Object || Target.GetIUnknown() != Other || !Empty.IsNull())
      changes += " a smart pointer's object;";
    return changes;
  }
};

struct SwitchableCall {
  const char* Name;
  Observe::FaultPoint Point;
  void (*Call)(SwitchSubjects&);
};

// Each switchable call, armed to fail at its first call, throws the point's fault, is counted,
// and changes nothing; disarmed, the same call goes through.
TEST(FaultSwitch, EachSwitchableCallFailsArmedBeforeItChangesAnything) {
  using Point = Observe::FaultPoint;
  const SwitchableCall calls[] = {
      {"Insert of a new key", Point::HashTableInsert,
       [](SwitchSubjects& s) { s.Set.Insert(&s.New); }},
      {"Insert of a stored key", Point::HashTableInsert,
       [](SwitchSubjects& s) { s.Set.Insert(&s.Stored); }},
      {"Insert of the null key", Point::HashTableInsert,
       [](SwitchSubjects& s) { s.Set.Insert(nullptr); }},
      {"copy construction", Point::SmartPointerCopy,
       [](SwitchSubjects& s) { ZYMBaseUnknown_var copy(s.Source); }},
      {"copy of a null pointer", Point::SmartPointerCopy,
       [](SwitchSubjects& s) { ZYMBaseUnknown_var copy(s.Empty); }},
      {"assignment over an object", Point::SmartPointerCopy,
       [](SwitchSubjects& s) { s.Target = s.Source; }},
      {"assignment to a null pointer", Point::SmartPointerCopy,
       [](SwitchSubjects& s) { s.Empty = s.Source; }},
  };
  const long liveBefore = Observe::LiveObjects();
  for (const SwitchableCall& call : calls) {
    SCOPED_TRACE(call.Name);
    {
      SwitchSubjects subjects;
      Observe::ArmFault(call.Point, 1);
      try {
        call.Call(subjects);
        ADD_FAILURE() << "the armed call did not throw";
      } catch (const Observe::InjectedFault& fault) {
        EXPECT_EQ(fault.Point(), call.Point);
        EXPECT_EQ(fault.Call(), 1);
      }
      EXPECT_EQ(Observe::FaultCalls(call.Point), 1) << "not counted";
      Observe::DisarmFaults();
      EXPECT_EQ(subjects.Changes(), "");
      EXPECT_NO_THROW(call.Call(subjects)) << "disarmed";
    }
    EXPECT_EQ(Observe::LiveObjects(), liveBefore) << "a reference was lost or kept";
  }
}

// Records whether each event about the root's meta-object came with the guard held.
struct RootMetaEvents {
  int Created = 0, Completed = 0;
  bool AllUnderGuard = true;
  // The observer is a plain function with a context pointer, and the context carries the record to
  // update. Events without an identifier, or about other classes, are ignored.
  static void Record(const Observe::EventInfo& iEvent, void* iContext) {
    auto& events = *static_cast<RootMetaEvents*>(iContext);
    if (!iEvent.Iid || !(*iEvent.Iid == CLSID_ZYMBaseUnknown))
      return;
    if (iEvent.What == Observe::Event::MetaObjectCreated)
      ++events.Created;
    else if (iEvent.What == Observe::Event::MetaObjectCompleted)
      ++events.Completed;
    // Once false it stays false. It starts true, so it proves nothing if no event arrives; the
    // test therefore checks the event counts as well.
    events.AllUnderGuard = events.AllUnderGuard && iEvent.GuardHeld;
  }
};

// CTest runs each test in a process of its own, where the root's meta-object does not exist yet.
TEST(RootMetaObject, IsCreatedOnceUnderTheGuard) {
  // With the meta-object already made, no creation event would come and the expected count of 1
  // could not be met.
  if (Observe::MetaObjectCreations(CLSID_ZYMBaseUnknown) != 0)
    GTEST_SKIP() << "the root's meta-object exists already: run this test on its own";
  RootMetaEvents events;
  // Installed before the thread starts so that no event is missed, and removed only after the
  // join. The context is a local of this test, so the observer must not outlive it.
  Observe::SetObserver(&RootMetaEvents::Record, &events);
  ZYMMetaClass* first = nullptr;
  ZYMMetaClass* fromThread = nullptr;
  // This call and the one on the main thread may run at the same time, and either may be the
  // creator. Both must get the same pointer, with one creation between them.
  std::thread other([&] { fromThread = ZYMBaseUnknown::MetaObject(); });
  first = ZYMBaseUnknown::MetaObject();
  other.join();
  Observe::SetObserver(nullptr, nullptr);
  EXPECT_EQ(events.Created, 1);
  EXPECT_EQ(events.Completed, 1);
  EXPECT_TRUE(events.AllUnderGuard) << "created or completed outside the guard";
  EXPECT_FALSE(Observe::GuardHeld());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(fromThread, first);
  EXPECT_EQ(ZYMBaseUnknown::MetaObject(), first);
  EXPECT_TRUE(first->IsComplete());
  EXPECT_STREQ(first->_ClassName, "ZYMBaseUnknown");
  EXPECT_EQ(first->GetBase(), nullptr);
  EXPECT_EQ(Observe::MetaObjectCreations(CLSID_ZYMBaseUnknown), 1);
}

TEST(ObjectModelGuard, IsRecursiveAndOwnedByOneThread) {
  EXPECT_FALSE(Observe::GuardHeldByThisThread());
  {
    plx::internal::om_guard outer;
    EXPECT_TRUE(Observe::GuardHeldByThisThread());
    {
      plx::internal::om_guard inner; // would deadlock on a plain mutex
      EXPECT_TRUE(Observe::GuardHeldByThisThread());
    }
    EXPECT_TRUE(Observe::GuardHeldByThisThread()) << "the outer guard still holds it";

    bool otherHolds = true, anyHolds = false;
    std::thread other([&] {
      otherHolds = Observe::GuardHeldByThisThread();
      anyHolds = Observe::GuardHeld();
    });
    other.join();
    EXPECT_FALSE(otherHolds);
    EXPECT_TRUE(anyHolds);
  }
  EXPECT_FALSE(Observe::GuardHeldByThisThread());
  EXPECT_FALSE(Observe::GuardHeld());
}

using zym_test::Aborted;

TEST(FatalErrorDeathTest, PrintsMessageFileAndLineThenAborts) {
  // The statement runs in a child process, and the pattern is matched against what the child
  // writes to stderr. The pattern is a regular expression, hence the escaped dot.
  EXPECT_EXIT(ZYMFatalErrorSimple("iPos >= 1", "some/list.cpp", 42), Aborted(),
              "some/list\\.cpp:42: fatal error: iPos >= 1");
}

TEST(FatalErrorDeathTest, AHandlerThatReturnsIsFollowedByAbort) {
  // The handler is installed in the child process, so nothing has to be restored here. It prints
  // nothing, and the empty pattern accepts any output; what is tested is how the process ends.
  EXPECT_EXIT(
      {
        Observe::SetFatalErrorHandler([](const char*, const char*, int) {});
        ZYMFatalErrorSimple("returned", "file.cpp", 1);
      },
      Aborted(), "");
}

struct FatalCall : std::runtime_error {
  FatalCall(const char* iMessage, const char* iFile, int iLine)
      : std::runtime_error(iMessage), File(iFile), Line(iLine) {}
  // A copy of the file name, so it stays valid while the exception travels, whatever becomes of
  // the handler's argument.
  std::string File;
  int Line;
};

TEST(FatalError, AReplacedHandlerGetsTheThreeArguments) {
  const Observe::FatalHandler previous =
      Observe::SetFatalErrorHandler([](const char* iMessage, const char* iFile, int iLine) {
        // Throwing is how the test survives: a handler that returns is followed by abort, while
        // the exception leaves the fatal-error call before that point.
        throw FatalCall(iMessage, iFile, iLine);
      });
  try {
    ZYMFatalErrorSimple("iPos <= _Size", "ZYMLISTV.cpp", 317);
    ADD_FAILURE() << "returned";
  } catch (const FatalCall& call) {
    EXPECT_STREQ(call.what(), "iPos <= _Size");
    EXPECT_EQ(call.File, "ZYMLISTV.cpp");
    EXPECT_EQ(call.Line, 317);
  }
  // The handler is shared by the whole process, so later tests would meet the throwing one if it
  // stayed.
  Observe::SetFatalErrorHandler(previous);
}

// Saves and restores the sort-verification switch and its statistics.
class SortCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only reads the switch. A test that sets nothing therefore sees the value the process started
    // with, as long as the other tests put it back, which TearDown does.
    _Saved = Observe::GetSortCheck();
    Observe::ResetSortCheckStats();
  }
  void TearDown() override {
    Observe::SetSortCheck(_Saved);
    Observe::ResetSortCheckStats();
  }

private:
  bool _Saved = false;
};

TEST_F(SortCheckTest, IsOffWhenTheEnvironmentDoesNotSayOne) {
  // This executable runs with ZYM_SORT_CHECK=0.
  EXPECT_FALSE(plx::internal::ZYMCollecSortCheck(nullptr));
}

// A null argument asks whether to verify and gets the switch as its answer; a non-null one reports
// a verdict. The two null calls make 2 questions, and the three others give 2 true verdicts and 1
// false.
TEST_F(SortCheckTest, AnswersTheSwitchAndCountsQuestionsAndVerdicts) {
  Observe::SetSortCheck(true);
  EXPECT_TRUE(plx::internal::ZYMCollecSortCheck(nullptr));
  Observe::SetSortCheck(false);
  EXPECT_FALSE(plx::internal::ZYMCollecSortCheck(nullptr));

  const bool agree = true, disagree = false;
  // The switch is off at this point, and verdicts are counted all the same.
  plx::internal::ZYMCollecSortCheck(&agree);
  plx::internal::ZYMCollecSortCheck(&agree);
  ::testing::internal::CaptureStderr();
  plx::internal::ZYMCollecSortCheck(&disagree);
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(reported.find("disagree"), std::string::npos) << reported;

  const Observe::SortCheckStats stats = Observe::GetSortCheckStats();
  EXPECT_EQ(stats.Questions, 2);
  EXPECT_EQ(stats.VerdictsTrue, 2);
  EXPECT_EQ(stats.VerdictsFalse, 1);
}

// Records the string observer's events for its lifetime.
class StringEvents {
public:
  // The text is copied because the observed string may be gone when the entry is read. The
  // string's address serves only for comparison and must not be followed after a Destroy event.
  struct Entry {
    ZYMTextBaseObserve::Event What;
    const ZYMUnicodeString* String;
    std::string Text;
  };
  // Registers its own address as the context, which is why copying is deleted. The destructor
  // clears the observer and doesn't bring back an earlier one, so two recorders can't be nested.
  StringEvents() { ZYMTextBaseObserve::SetObserver(&StringEvents::Record, this); }
  ~StringEvents() { ZYMTextBaseObserve::SetObserver(nullptr, nullptr); }
  StringEvents(const StringEvents&) = delete;
  StringEvents& operator=(const StringEvents&) = delete;
  std::vector<Entry> Entries;

private:
  static void Record(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString,
                     const char* iText, void* iContext) {
    static_cast<StringEvents*>(iContext)->Entries.push_back({iEvent, iString, iText});
  }
};

TEST(UnicodeString, BuildsFromTextAndComparesByText) {
  struct Row {
    const char* Text;
    const char* Expected;
  };
  const Row rows[] = {{"Top", "Top"}, {"", ""}, {nullptr, ""}, {"a b+c", "a b+c"}};
  for (const Row& row : rows) {
    const ZYMUnicodeString text(row.Text);
    EXPECT_STREQ(text.ConvertToChar(), row.Expected);
    EXPECT_EQ(text.GetLengthInChar(), std::strlen(row.Expected));
    EXPECT_EQ(text.IsEqual(row.Expected), 1);
    EXPECT_EQ(text.IsEqual("Top+"), 0) << "a longer text differs";
  }
  // Here the argument is a proper prefix of the text; the loop above also tries an argument longer
  // than the text. A comparison limited to either length would call one of these pairs equal.
  EXPECT_EQ(ZYMUnicodeString("Top").IsEqual("To"), 0);
  EXPECT_EQ(ZYMUnicodeString("").IsEqual(nullptr), 1);
}

TEST(UnicodeString, ConcatenationAndCopyLeaveTheirSourcesUnchanged) {
  const ZYMUnicodeString left("Top");
  const ZYMUnicodeString right("+");
  const ZYMUnicodeString joined = left + right;
  EXPECT_STREQ(joined.ConvertToChar(), "Top+");
  EXPECT_EQ(joined.GetLengthInChar(), 4u);
  EXPECT_STREQ(left.ConvertToChar(), "Top");
  EXPECT_STREQ(right.ConvertToChar(), "+");
  EXPECT_STREQ((ZYMUnicodeString("") + ZYMUnicodeString("")).ConvertToChar(), "");

  ZYMUnicodeString copy(joined);
  EXPECT_STREQ(copy.ConvertToChar(), "Top+");
  // On two char pointers this compares addresses, not characters, so it checks for separate
  // buffers. The assignment below then shows that changing one string leaves the other alone.
  EXPECT_NE(copy.ConvertToChar(), joined.ConvertToChar()) << "each string owns its text";
  copy = left;
  EXPECT_STREQ(copy.ConvertToChar(), "Top");
  EXPECT_STREQ(joined.ConvertToChar(), "Top+");
}

TEST(UnicodeString, ObserverSeesEachConstructionAndDestruction) {
  using E = ZYMTextBaseObserve::Event;
  // Declared outside the inner block so that it is still recording when the three strings are
  // destroyed.
  StringEvents events;
  const ZYMUnicodeString* addresses[3] = {};
  {
    const ZYMUnicodeString left("Bottom");
    const ZYMUnicodeString right("+");
    // A temporary here would add a construction and a destruction of its own, making eight entries
    // where six are expected. Locals are destroyed in reverse order, so this string goes first.
    const ZYMUnicodeString joined = left + right; // built in place, no temporary
    addresses[0] = &left;
    addresses[1] = &right;
    addresses[2] = &joined;
  }
  const std::vector<StringEvents::Entry> expected = {
      {E::Construct, addresses[0], "Bottom"},  {E::Construct, addresses[1], "+"},
      {E::Construct, addresses[2], "Bottom+"}, {E::Destroy, addresses[2], "Bottom+"},
      {E::Destroy, addresses[1], "+"},         {E::Destroy, addresses[0], "Bottom"}};
  // Must stop the test on a mismatch, since the loop indexes both lists by the expected length.
  ASSERT_EQ(events.Entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events.Entries[i].What, expected[i].What) << i;
    EXPECT_EQ(events.Entries[i].String, expected[i].String) << i;
    EXPECT_EQ(events.Entries[i].Text, expected[i].Text) << i;
  }
}

} // namespace
