// The comparison check against a table of comparisons, each over a list of features made for
// it: the ways each one breaks a strict weak ordering or edits the list, and no others, in
// exact words, with every object left at the count of the slots that hold it. One case pins
// the text of a null element and a null name.
#include "ZYMComparisonCheck.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#if !defined(_WIN32)
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A feature with a name, an id and a group that comparisons may tie on.
class Feature : public ZYMIMmiMechanicalFeature {
public:
  Feature(const char* iName, int iId, int iGroup) : _Name(iName), _Id(iId), _Group(iGroup) {}

  using ZYMIMmiMechanicalFeature::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = nullptr;
    if (iIID != IID_ZYMIMmiMechanicalFeature && iIID != CLSID_ZYMBaseUnknown &&
        iIID != IID_IUnknown)
      return E_NOINTERFACE;
    *oObject = static_cast<ZYMIMmiMechanicalFeature*>(this);
    AddRef();
    return S_OK;
  }
  const char* GetFeatureName() const override { return _Name; }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

  int Group() const { return _Group; }

private:
  const char* _Name; // may be null
  int _Id;
  int _Group;
};

using Element = ZYMIMmiMechanicalFeature_var;

const Feature& Of(const Element* iElement) {
  return *static_cast<const Feature*>(iElement->operator->());
}
int Id(const Element* iElement) {
  return Of(iElement).GetFeatureId();
}
int Group(const Element* iElement) {
  return Of(iElement).Group();
}
int Order(int iLeft, int iRight) {
  return (iLeft > iRight) - (iLeft < iRight);
}

int AlwaysLess(Element*, Element*) {
  return -1;
}
int AlwaysGreater(Element*, Element*) {
  return 1;
}
int LessOrEqual(Element* iLeft, Element* iRight) {
  return Group(iLeft) <= Group(iRight) ? -1 : 1;
}
int GreaterOrEqual(Element* iLeft, Element* iRight) {
  return Group(iLeft) >= Group(iRight) ? -1 : 1;
}
unsigned gRandomState = 1; // reset by each case that draws from it
int Random(Element*, Element*) {
  gRandomState = gRandomState * 1103515245u + 12345u;
  return static_cast<int>((gRandomState >> 16) % 3) - 1;
}
// Group 0 beats 2, 2 beats 1, 1 beats 0: a cycle.
int RockPaperScissors(Element* iLeft, Element* iRight) {
  const int beats = (Group(iLeft) - Group(iRight) + 3) % 3;
  return beats == 0 ? 0 : beats == 1 ? 1 : -1;
}
int ByGroup(Element* iLeft, Element* iRight) {
  return Order(Group(iLeft), Group(iRight));
}
// Ids within 1 of each other compare equal: ties that chain.
int ByIdWithTolerance(Element* iLeft, Element* iRight) {
  return std::abs(Id(iLeft) - Id(iRight)) <= 1 ? 0 : Order(Id(iLeft), Id(iRight));
}
int NullsFirstById(Element* iLeft, Element* iRight) {
  if (!*iLeft || !*iRight)
    return Order(!!*iLeft, !!*iRight);
  return Order(Id(iLeft), Id(iRight));
}
// A null compares equal to everything: it ties features that are not tied.
int NullsEqualToAll(Element* iLeft, Element* iRight) {
  return !*iLeft || !*iRight ? 0 : Order(Id(iLeft), Id(iRight));
}
unsigned gCalls = 0;
// Every second answer is the opposite: an answer that depends on the call, not the pair.
int Flipping(Element* iLeft, Element* iRight) {
  return ++gCalls % 2 ? ByGroup(iLeft, iRight) : -ByGroup(iLeft, iRight);
}
template <int kId>
int ThrowsOn(Element* iLeft, Element* iRight) {
  if (Id(iLeft) == kId || Id(iRight) == kId)
    throw std::runtime_error("id " + std::to_string(kId) + " is not comparable");
  return Order(Id(iLeft), Id(iRight));
}
// Only the pair of ids 1 and 3 is not comparable: 1 < 2 < 3 must not be judged without it.
int ThrowsOnOnePair(Element* iLeft, Element* iRight) {
  if (Id(iLeft) * Id(iRight) == 3)
    throw std::runtime_error("ids 1 and 3 are not comparable");
  return Order(Id(iLeft), Id(iRight));
}
// An exception whose what() is null, as a careless module's own exception class answers.
struct NoText : std::exception {
  const char* what() const noexcept override { return nullptr; }
};
int ThrowsNoText(Element* iLeft, Element* iRight) {
  if (Id(iLeft) == 3)
    throw NoText();
  return Order(Id(iLeft), Id(iRight));
}
// Negative for less, zero otherwise: greater is never told.
int LessOnly(Element* iLeft, Element* iRight) {
  return Group(iLeft) < Group(iRight) ? -1 : 0;
}

// The list being checked, for the comparisons that capture it, as a module's may.
ZYMListValZYMIMmiMechanicalFeature_var* gList = nullptr;
// Puts a cell outside the captured list's slots first, as a comparison that works out
// positions from addresses would: sound over the list's slots alone.
int OutsideFirst(Element* iLeft, Element* iRight) {
  const auto inList = [](Element* iCell) {
    return iCell >= gList->Storage() && iCell < gList->Storage() + gList->Size();
  };
  if (inList(iLeft) != inList(iRight))
    return inList(iLeft) ? 1 : -1;
  return Order(Id(iLeft), Id(iRight));
}
using List = ZYMListValZYMIMmiMechanicalFeature_var;
// Orders by group, then edits the captured list with kEdit: on every call, once it has read its
// elements.
template <void (*kEdit)(List&)>
int EditsAfterReading(Element* iLeft, Element* iRight) {
  const int order = ByGroup(iLeft, iRight);
  kEdit(*gList);
  return order;
}
void RemoveFirst(List& ioList) {
  ioList.RemovePosition(1);
}
void AppendFirst(List& ioList) {
  ioList.Append(ioList[1]);
}
void Empty(List& ioList) {
  ioList.RemoveAll();
}
void ReplaceFirstBySecond(List& ioList) {
  ioList.Replace(1, ioList[2]);
}
void SwapLastTwo(List& ioList) {
  ioList.Swap(ioList.Size() - 1, ioList.Size());
}
// Over a list of one element, held in the list object itself: the slots must move to a block.
void Reserve(List& ioList) {
  ioList.Max(ioList.Size() + 100);
}
// Swaps positions 5 and 6 on its first call only: in a longer list, positions no call of the
// first sample is about.
void SwapOnceAside(List& ioList) {
  if (gCalls++ == 0)
    ioList.Swap(5, 6);
}
// Gives back a reference of its left element that it never took.
int ReleasesLeft(Element* iLeft, Element* iRight) {
  const int order = ByGroup(iLeft, iRight);
  (*iLeft)->Release();
  return order;
}

#if !defined(_WIN32) // the check sorts in a child process on POSIX systems alone
// Each of these leaves the list as it was, bit for bit: the size, the slots, their pointers
// and the counts. QuickSort ends in its fatal error all the same.
void ReplaceFirstByItself(List& ioList) {
  ioList.Replace(1, ioList[1]);
}
void SwapFirstWithItself(List& ioList) {
  ioList.Swap(1, 1);
}
void ResizeToItsSize(List& ioList) {
  ioList.Size(ioList.Size());
}
void ReserveWithinCapacity(List& ioList) {
  ioList.Max(ioList.Size());
}
void RemoveAndRestoreFirst(List& ioList) {
  const Element first = ioList[1];
  ioList.RemovePosition(1);
  ioList.InsertAt(1, first);
}
void ClearAndRefill(List& ioList) {
  const List elements(ioList);
  ioList.RemoveAll(ZYMCollec::KeepAllocation);
  ioList.Append(elements);
}
// Orders by group in the test's process; in the process the check sorts in, goes wrong with
// kWrong.
const pid_t kTestProcess = getpid();
template <void (*kWrong)()>
int WrongInTheSort(Element* iLeft, Element* iRight) {
  if (getpid() != kTestProcess)
    kWrong();
  return ByGroup(iLeft, iRight);
}
void Hang() {
  for (;;)
    pause();
}
void Throw() {
  throw std::runtime_error("not in this process");
}
// Status 0, which alone does not tell a sort that returned.
void ExitCleanly() {
  _exit(0);
}
// More than a pipe holds on one line, a second line, and a line on standard output; then
// status 3.
void WriteMuchThenExit() {
  const std::string line = std::string(100000, 'x') + "\nthe second line\n";
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t now = write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (now <= 0)
      break;
    written += static_cast<std::size_t>(now);
  }
  if (write(STDOUT_FILENO, "standard output\n", 16) != 16)
    _exit(4);
  _exit(3);
}
#endif

// The messages start with these words, one per way of breaking the ordering.
const char* const kThrows = "the comparison throws";
const char* const kChanges = "the answer changes between two calls";
const char* const kIrreflexive = "an element is less or greater than itself";
const char* const kAsymmetric = "the two orders of a pair disagree";
const char* const kIntransitive = "less is not transitive";
const char* const kEquivalence = "equivalence is not transitive";
const char* const kAddresses = "the answer depends on where the elements are";
const char* const kEdits = "the comparison edits the list";
const char* const kReleases = "the comparison releases an element it does not own";
const char* const kSortEnds = "QuickSort over the list ends its process";
const char* const kSortThrows = "QuickSort over the list throws";
const char* const kSortHangs = "QuickSort over the list does not return";

struct ComparisonCase {
  const char* Name;
  ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction Compare;
  int Size;   // features with ids 1..Size and groups id % 3 (ties), nulls added by WithNulls
  bool Nulls; // a null element at the front and one in the middle
  std::vector<const char*> Broken; // the ways it breaks the ordering, in the check's order
  const char* Text;                // the whole text, where it is pinned; else null
  int SortMilliseconds = ZYMComparisonCheckSortMilliseconds; // QuickSort's time in its process
};

void PrintTo(const ComparisonCase& iCase, std::ostream* oStream) {
  *oStream << iCase.Name;
}

// LessOrEqual and GreaterOrEqual both answer less for the pairs of one group, either way.
const char* const kOrEqualText =
    "an element is less or greater than itself: position 1 (Feature, id 1) compares less than "
    "itself (6 elements in all)\nthe two orders of a pair disagree: position 1 (Feature, id 1) "
    "compares less than position 4 (Feature, id 4), which compares less than it (3 pairs in "
    "all)\n";

const int kBeyond = ZYMComparisonCheckAllUpTo * 2 + 7; // checked by samples

// What QuickSort writes as it ends in its fatal error over a comparison that edits the list.
#define ZYM_SORT_EDIT_FATAL                                                                        \
  "QuickSort over the list ends its process: signal 6 (SIGABRT); it wrote "                        \
  "\"ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMLISTV_ZYMIMmiMechanicalFeature.cpp:16: fatal error: "      \
  "list edited by a comparison of its own QuickSort\"\n"

const ComparisonCase kCases[] = {
    {"AlwaysLess",
     &AlwaysLess,
     6,
     false,
     {kIrreflexive, kAsymmetric},
     "an element is less or greater than itself: position 1 (Feature, id 1) compares less than "
     "itself (6 elements in all)\nthe two orders of a pair disagree: position 1 (Feature, id 1) "
     "compares less than position 2 (Feature, id 2), which compares less than it (15 pairs in "
     "all)\n"},
    {"AlwaysGreater",
     &AlwaysGreater,
     6,
     false,
     {kIrreflexive, kAsymmetric},
     "an element is less or greater than itself: position 1 (Feature, id 1) compares greater than "
     "itself (6 elements in all)\nthe two orders of a pair disagree: position 1 (Feature, id 1) "
     "compares greater than position 2 (Feature, id 2), which compares greater than it (15 pairs "
     "in all)\n"},
    {"LessOrEqual", &LessOrEqual, 6, false, {kIrreflexive, kAsymmetric}, kOrEqualText},
    {"GreaterOrEqual", &GreaterOrEqual, 6, false, {kIrreflexive, kAsymmetric}, kOrEqualText},
    {"Random",
     &Random,
     16,
     false,
     {kChanges, kIrreflexive, kAsymmetric, kIntransitive, kEquivalence},
     "the answer changes between two calls: position 1 (Feature, id 1) against position 1 "
     "(Feature, id 1): greater, then less (167 pairs in all)\nan element is less or greater than "
     "itself: position 1 (Feature, id 1) compares greater than itself (13 elements in all)\nthe "
     "two orders of a pair disagree: position 1 (Feature, id 1) compares equal to position 6 "
     "(Feature, id 6), which compares less than it (66 pairs in all)\nless is not transitive: "
     "position 1 (Feature, id 1) < position 2 (Feature, id 2) < position 3 (Feature, id 3), but "
     "not the first < the last (215 triples in all)\nequivalence is not transitive: position 1 "
     "(Feature, id 1) and position 4 (Feature, id 4) both compare equal to position 11 (Feature, "
     "id 11), but not to each other (38 triples in all)\n"},
    {"RockPaperScissors",
     &RockPaperScissors,
     6,
     false,
     {kIntransitive},
     "less is not transitive: position 1 (Feature, id 1) < position 2 (Feature, id 2) < position 3 "
     "(Feature, id 3), but not the first < the last (24 triples in all)\n"},
    {"TiesOnAField", &ByGroup, 9, false, {}, ""},
    {"TiesThatChain",
     &ByIdWithTolerance,
     6,
     false,
     {kEquivalence},
     "equivalence is not transitive: position 1 (Feature, id 1) and position 3 (Feature, id 3) "
     "both compare equal to position 2 (Feature, id 2), but not to each other (4 triples in "
     "all)\n"},
    {"NullsFirst", &NullsFirstById, 6, true, {}, ""},
    {"NullsEqualToAll",
     &NullsEqualToAll,
     6,
     true,
     {kEquivalence},
     "equivalence is not transitive: position 2 (Feature, id 1) and position 3 (Feature, id 2) "
     "both compare equal to position 1 (null), but not to each other (30 triples in all)\n"},
    {"Flipping",
     &Flipping,
     6,
     false,
     {kChanges},
     "the answer changes between two calls: position 1 (Feature, id 1) against position 2 "
     "(Feature, id 2): less, then greater (24 pairs in all)\n"},
    {"Throwing",
     &ThrowsOn<3>,
     6,
     false,
     {kThrows},
     "the comparison throws: position 1 (Feature, id 1) against position 3 (Feature, id 3): id 3 "
     "is not comparable (11 pairs in all)\n"},
    {"SampledConsistent", &NullsFirstById, kBeyond, true, {}, ""},
    {"SampledRockPaperScissors",
     &RockPaperScissors,
     kBeyond,
     false,
     {kIntransitive},
     "less is not transitive: position 2 (Feature, id 2) < position 12 (Feature, id 12) < position "
     "4 (Feature, id 4), but not the first < the last (227082 triples in all)\n"},
    {"ThrowingOnOnePair",
     &ThrowsOnOnePair,
     6,
     false,
     {kThrows},
     "the comparison throws: position 1 (Feature, id 1) against position 3 (Feature, id 3): ids 1 "
     "and 3 are not comparable (2 pairs in all)\n"},
    {"ThrowingNoText",
     &ThrowsNoText,
     6,
     false,
     {kThrows},
     "the comparison throws: position 3 (Feature, id 3) against position 1 (Feature, id 1): an "
     "std::exception whose what() is null (6 pairs in all)\n"},
    {"LessOnly",
     &LessOnly,
     6,
     false,
     {kAsymmetric},
     "the two orders of a pair disagree: position 1 (Feature, id 1) compares less than position 2 "
     "(Feature, id 2), which compares equal to it (12 pairs in all)\n"},
    {"OutsideFirst",
     &OutsideFirst,
     6,
     false,
     {kAddresses},
     "the answer depends on where the elements are: position 1 (Feature, id 1) against position 1 "
     "(Feature, id 1): equal from the list's slots, less with position 1 held outside them (36 "
     "pairs in all)\n"},
    {"Shrinks",
     &EditsAfterReading<&RemoveFirst>,
     6,
     false,
     {kEdits},
     "the comparison edits the list: its size went from 6 to 5, seen after it compared position 1 "
     "(Feature, id 1) with position 1 (Feature, id 1); the check stops there\n"},
    {"Grows",
     &EditsAfterReading<&AppendFirst>,
     6,
     false,
     {kEdits},
     "the comparison edits the list: its size went from 6 to 7, seen after it compared position 1 "
     "(Feature, id 1) with position 1 (Feature, id 1); the check stops there\n"},
    {"Empties",
     &EditsAfterReading<&Empty>,
     6,
     false,
     {kEdits},
     "the comparison edits the list: its size went from 6 to 0, seen after it compared position 1 "
     "(Feature, id 1) with position 1 (Feature, id 1); the check stops there\n"},
    {"Replaces",
     &EditsAfterReading<&ReplaceFirstBySecond>,
     6,
     false,
     {kEdits},
     "the comparison edits the list: position 1 (Feature, id 1) holds another element, seen after "
     "it compared position 1 (Feature, id 1) with position 1 (Feature, id 1); the check stops "
     "there\n"},
    {"Swaps",
     &EditsAfterReading<&SwapLastTwo>,
     6,
     false,
     {kEdits},
     "the comparison edits the list: position 5 (Feature, id 5) holds another element, seen after "
     "it compared position 1 (Feature, id 1) with position 1 (Feature, id 1); the check stops "
     "there\n"},
    {"Releases",
     &ReleasesLeft,
     6,
     false,
     {kReleases},
     "the comparison releases an element it does not own: position 1 (Feature, id 1) lost 1 "
     "reference, seen after it compared position 1 (Feature, id 1) with position 1 (Feature, id "
     "1); the check stops there\n"},
    {"SampledShrinks",
     &EditsAfterReading<&RemoveFirst>,
     kBeyond,
     false,
     {kEdits},
     "the comparison edits the list: its size went from 135 to 134, seen after it compared "
     "position 2 (Feature, id 2) with position 2 (Feature, id 2); the check stops there\n"},
    {"Reserves",
     &EditsAfterReading<&Reserve>,
     1,
     false,
     {kEdits},
     "the comparison edits the list: its slots moved to another block, seen after it compared "
     "position 1 (Feature, id 1) with position 1 (Feature, id 1); the check stops there\n"},
    {"SampledSwapsAside",
     &EditsAfterReading<&SwapOnceAside>,
     kBeyond,
     false,
     {kEdits},
     "the comparison edits the list: position 5 (Feature, id 5) holds another element, seen after "
     "it compared position 135 (Feature, id 135) with position 135 (Feature, id 135); the check "
     "stops there\n"},
#if !defined(_WIN32)
    {"ReplacesByItself",
     &EditsAfterReading<&ReplaceFirstByItself>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"SwapsWithItself",
     &EditsAfterReading<&SwapFirstWithItself>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"ResizesToItsSize",
     &EditsAfterReading<&ResizeToItsSize>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"ReservesWithinCapacity",
     &EditsAfterReading<&ReserveWithinCapacity>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"RemovesAndRestores",
     &EditsAfterReading<&RemoveAndRestoreFirst>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"ClearsAndRefills",
     &EditsAfterReading<&ClearAndRefill>,
     6,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"SampledReplacesByItself",
     &EditsAfterReading<&ReplaceFirstByItself>,
     kBeyond,
     false,
     {kSortEnds},
     ZYM_SORT_EDIT_FATAL},
    {"HangsInTheSort",
     &WrongInTheSort<&Hang>,
     6,
     false,
     {kSortHangs},
     "QuickSort over the list does not return: the check stopped it after 300 ms; it wrote "
     "nothing\n",
     300},
    {"ThrowsInTheSort",
     &WrongInTheSort<&Throw>,
     6,
     false,
     {kSortThrows},
     "QuickSort over the list throws: not in this process\n"},
    {"ExitsInTheSort",
     &WrongInTheSort<&ExitCleanly>,
     6,
     false,
     {kSortEnds},
     "QuickSort over the list ends its process: exit status 0; it wrote nothing\n"},
#endif
};

using ComparisonCheckTest = zym_test::LiveObjectsTest<ComparisonCase>;

// The identities of the list's elements, in order.
std::vector<IUnknown*> Identities(const ZYMListValZYMIMmiMechanicalFeature_var& iList) {
  std::vector<IUnknown*> identities;
  for (const Element& element : iList)
    identities.push_back(element.GetIUnknown());
  return identities;
}

// Appends a new feature, the list holding its only reference.
void AppendFeature(ZYMListValZYMIMmiMechanicalFeature_var& ioList, const char* iName, int iId,
                   int iGroup) {
  IUnknown* object = static_cast<ZYMIMmiMechanicalFeature*>(new Feature(iName, iId, iGroup));
  ioList.Append(Element(object));
  object->Release();
}

// Features with ids 1..`iSize` and groups id % 3; with `iNulls`, a null at the front and one
// in the middle.
void AppendFeatures(ZYMListValZYMIMmiMechanicalFeature_var& ioList, int iSize, bool iNulls) {
  for (int id = 1; id <= iSize; ++id) {
    if (iNulls && (id == 1 || id == iSize / 2))
      ioList.Append(Element());
    AppendFeature(ioList, "Feature", id, id % 3);
  }
}

TEST_P(ComparisonCheckTest, ReportsEachWayTheOrderingBreaksAndNoOther) {
  const ComparisonCase& compared = GetParam();
  ZYMListValZYMIMmiMechanicalFeature_var features;
  AppendFeatures(features, compared.Size, compared.Nulls);
  gRandomState = 1;
  gCalls = 0;
  gList = &features;
  const std::vector<IUnknown*> before = Identities(features);

  const ZYMComparisonFindings findings =
      ZYMCheckComparison(features, compared.Compare, 1, compared.SortMilliseconds);
  gList = nullptr;

  std::vector<std::string> kinds;
  for (const std::string& message : findings.Messages)
    kinds.push_back(message.substr(0, message.find(':')));
  EXPECT_EQ(kinds, std::vector<std::string>(compared.Broken.begin(), compared.Broken.end()))
      << findings.Text();
  if (compared.Text) {
    EXPECT_EQ(findings.Text(), compared.Text);
  }
  EXPECT_EQ(findings.Ok(), compared.Broken.empty());
  // Unsorted by the check, unless the comparison edited it in this process.
  const bool edits =
      !compared.Broken.empty() && (compared.Broken[0] == kEdits || compared.Broken[0] == kReleases);
  if (!edits) {
    EXPECT_EQ(Identities(features), before);
  }
#if !defined(_WIN32)
  // No process of the check's left behind, running or waiting to be reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
#endif
  // Each object at the count of the slots that hold it, whatever the comparison did to them.
  for (int position = 1; position <= features.Size(); ++position)
    if (features[position]) {
      unsigned long slots = 0;
      for (int other = 1; other <= features.Size(); ++other)
        slots += features[other].GetIUnknown() == features[position].GetIUnknown();
      EXPECT_EQ(Of(&features[position]).GetRefCount(), slots) << "position " << position;
    }
}

INSTANTIATE_TEST_SUITE_P(Comparisons, ComparisonCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ComparisonCase>& iInfo) {
                           return std::string(iInfo.param.Name);
                         });

TEST(ComparisonCheck, MessagesNamePositionsNamesAndIdsAndCountTheCases) {
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  {
    ZYMListValZYMIMmiMechanicalFeature_var features;
    AppendFeature(features, "Pad.1", 7, 0);
    features.Append(Element());
    AppendFeature(features, nullptr, 9, 0);
    const ZYMComparisonFindings findings = ZYMCheckComparison(features, &AlwaysLess);
    EXPECT_EQ(findings.Messages,
              (std::vector<std::string>{
                  "an element is less or greater than itself: position 1 (Pad.1, id 7) compares "
                  "less than itself (3 elements in all)",
                  "the two orders of a pair disagree: position 1 (Pad.1, id 7) compares less than "
                  "position 2 (null), which compares less than it (3 pairs in all)"}));

    features.RemovePosition(2);
    const ZYMComparisonFindings thrown = ZYMCheckComparison(features, &ThrowsOn<9>);
    EXPECT_EQ(thrown.Text(), "the comparison throws: position 1 (Pad.1, id 7) against position 2 "
                             "(no name, id 9): id 9 is not comparable (3 pairs in all)\n");
  }
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), liveBefore);
}

// A sound order by id that counts its calls.
int CountedById(Element* iLeft, Element* iRight) {
  ++gCalls;
  return Order(Id(iLeft), Id(iRight));
}

// Every ordered pair is asked four times: over the whole list up to 64 elements, one pass;
// beyond, over each of the 8 samples of 64 positions.
TEST(ComparisonCheck, AsksEachOrderedPairFourTimesOverTheListOrOverEachSample) {
  const struct {
    int Size;
    unsigned Calls;
  } cases[] = {
      {5, 4 * 5 * 5}, {64, 4 * 64 * 64}, {65, 8 * 4 * 64 * 64}, {kBeyond, 8 * 4 * 64 * 64}};
  for (const auto& sized : cases) {
    ZYMListValZYMIMmiMechanicalFeature_var features;
    for (int id = 1; id <= sized.Size; ++id)
      AppendFeature(features, "Feature", id, 0);
    gCalls = 0;
    EXPECT_TRUE(ZYMCheckComparison(features, &CountedById, 7).Ok());
    EXPECT_EQ(gCalls, sized.Calls) << sized.Size << " elements";
  }
}

#if !defined(_WIN32)
// What this process writes on one descriptor while alive, caught in a temporary file.
class Captured {
public:
  explicit Captured(int iDescriptor)
      : _Descriptor(iDescriptor), _File(std::tmpfile()), _Saved(dup(iDescriptor)) {
    std::fflush(nullptr);
    dup2(fileno(_File), _Descriptor);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  ~Captured() {
    Restore();
    std::fclose(_File);
  }
  // Ends the capture and answers what was written.
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(_File);
    for (int c = std::fgetc(_File); c != EOF; c = std::fgetc(_File))
      text += static_cast<char>(c);
    return text;
  }

private:
  void Restore() {
    if (_Saved < 0)
      return;
    std::fflush(nullptr);
    dup2(_Saved, _Descriptor);
    close(_Saved);
    _Saved = -1;
  }
  int _Descriptor;
  std::FILE* _File; // the capture
  int _Saved;       // the descriptor's own file while captured, else -1
};

// The sort's process writes nothing on the test's output or error: its standard error reaches
// the check alone, which keeps the start of its first line, and reads all of it, so that the
// sort never waits on a full pipe.
TEST(ComparisonCheck, TheSortsProcessWritesToTheCheckAlone) {
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  {
    ZYMListValZYMIMmiMechanicalFeature_var features;
    AppendFeatures(features, 6, false);
    Captured output(STDOUT_FILENO);
    Captured error(STDERR_FILENO);
    const ZYMComparisonFindings findings =
        ZYMCheckComparison(features, &WrongInTheSort<&WriteMuchThenExit>);
    EXPECT_EQ(output.Text(), "");
    EXPECT_EQ(error.Text(), "");
    EXPECT_EQ(findings.Text(), "QuickSort over the list ends its process: exit status 3; it wrote "
                               "\"" +
                                   std::string(200, 'x') + "...\"\n");
  }
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), liveBefore);
}

// With sort verification on, QuickSort sorts twice and tells a disagreement of the two sorts
// of a comparison with ties on its standard error: that is no finding, an edit still is.
TEST(ComparisonCheck, InVerificationModeTheSortTellsEditsAlone) {
  const struct {
    const char* Name;
    ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction Compare;
    const char* Text;
  } cases[] = {
      {"TiesOnAField", &ByGroup, ""},
      {"ReplacesByItself", &EditsAfterReading<&ReplaceFirstByItself>, ZYM_SORT_EDIT_FATAL},
  };
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  zym_test::ScopedSortCheck verifying(true);
  for (const auto& compared : cases) {
    ZYMListValZYMIMmiMechanicalFeature_var features;
    AppendFeatures(features, 40, false); // beyond the sorts' short runs, whose orders agree
    gList = &features;
    EXPECT_EQ(ZYMCheckComparison(features, compared.Compare).Text(), compared.Text)
        << compared.Name;
    gList = nullptr;
  }
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), liveBefore);
}

// A test that turns fatal errors into exceptions still gets a finding, not a verdict of Ok.
TEST(ComparisonCheck, AFatalErrorThatThrowsIsAThrowOfTheSort) {
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  {
    zym_test::ScopedFatalErrorThrow fatalErrorsThrow;
    ZYMListValZYMIMmiMechanicalFeature_var features;
    AppendFeatures(features, 6, false);
    gList = &features;
    const ZYMComparisonFindings findings =
        ZYMCheckComparison(features, &EditsAfterReading<&ReplaceFirstByItself>);
    gList = nullptr;
    EXPECT_EQ(findings.Text(), "QuickSort over the list throws: not an std::exception\n");
  }
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), liveBefore);
}
#endif

TEST(ComparisonCheck, NullComparisonIsOneFinding) {
  ZYMListValZYMIMmiMechanicalFeature_var features;
  EXPECT_EQ(ZYMCheckComparison(features, nullptr).Messages,
            std::vector<std::string>{"the comparison is null"});
}

} // namespace
