// The comparison check against a table of comparisons, each over a list of features made for
// it: the ways each one breaks a strict weak ordering and no others, and the elements' counts
// untouched. One case pins the text: positions, names, ids, a null element and a null name.
#include "ZYMComparisonCheck.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// The messages start with these words, one per way of breaking the ordering.
const char* const kThrows = "the comparison throws";
const char* const kChanges = "the answer changes between two calls";
const char* const kIrreflexive = "an element is less or greater than itself";
const char* const kAsymmetric = "the two orders of a pair disagree";
const char* const kIntransitive = "less is not transitive";
const char* const kEquivalence = "equivalence is not transitive";

struct ComparisonCase {
  const char* Name;
  ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction Compare;
  int Size;   // features with ids 1..Size and groups id % 3 (ties), nulls added by WithNulls
  bool Nulls; // a null element at the front and one in the middle
  std::vector<const char*> Broken; // the ways it breaks the ordering, in the check's order
};

void PrintTo(const ComparisonCase& iCase, std::ostream* oStream) {
  *oStream << iCase.Name;
}

const int kBeyond = ZYMComparisonCheckAllUpTo * 2 + 7; // checked by samples

const ComparisonCase kCases[] = {
    {"AlwaysLess", &AlwaysLess, 6, false, {kIrreflexive, kAsymmetric}},
    {"AlwaysGreater", &AlwaysGreater, 6, false, {kIrreflexive, kAsymmetric}},
    {"LessOrEqual", &LessOrEqual, 6, false, {kIrreflexive, kAsymmetric}},
    {"GreaterOrEqual", &GreaterOrEqual, 6, false, {kIrreflexive, kAsymmetric}},
    {"Random",
     &Random,
     16,
     false,
     {kChanges, kIrreflexive, kAsymmetric, kIntransitive, kEquivalence}},
    {"RockPaperScissors", &RockPaperScissors, 6, false, {kIntransitive}},
    {"TiesOnAField", &ByGroup, 9, false, {}},
    {"TiesThatChain", &ByIdWithTolerance, 6, false, {kEquivalence}},
    {"NullsFirst", &NullsFirstById, 6, true, {}},
    {"NullsEqualToAll", &NullsEqualToAll, 6, true, {kEquivalence}},
    {"Flipping", &Flipping, 6, false, {kChanges}},
    {"Throwing", &ThrowsOn<3>, 6, false, {kThrows}},
    {"SampledConsistent", &NullsFirstById, kBeyond, true, {}},
    {"SampledRockPaperScissors", &RockPaperScissors, kBeyond, false, {kIntransitive}},
};

using ComparisonCheckTest = zym_test::LiveObjectsTest<ComparisonCase>;

// Appends a new feature, the list holding its only reference.
void AppendFeature(ZYMListValZYMIMmiMechanicalFeature_var& ioList, const char* iName, int iId,
                   int iGroup) {
  IUnknown* object = static_cast<ZYMIMmiMechanicalFeature*>(new Feature(iName, iId, iGroup));
  ioList.Append(Element(object));
  object->Release();
}

TEST_P(ComparisonCheckTest, ReportsEachWayTheOrderingBreaksAndNoOther) {
  const ComparisonCase& compared = GetParam();
  ZYMListValZYMIMmiMechanicalFeature_var features;
  for (int id = 1; id <= compared.Size; ++id) {
    if (compared.Nulls && (id == 1 || id == compared.Size / 2))
      features.Append(Element());
    AppendFeature(features, "Feature", id, id % 3);
  }
  gRandomState = 1;
  gCalls = 0;

  const ZYMComparisonFindings findings = ZYMCheckComparison(features, compared.Compare);

  std::vector<std::string> kinds;
  for (const std::string& message : findings.Messages)
    kinds.push_back(message.substr(0, message.find(':')));
  EXPECT_EQ(kinds, std::vector<std::string>(compared.Broken.begin(), compared.Broken.end()))
      << findings.Text();
  EXPECT_EQ(findings.Ok(), compared.Broken.empty());
  for (int position = 1; position <= features.Size(); ++position)
    if (features[position]) {
      EXPECT_EQ(Of(&features[position]).GetRefCount(), 1u) << "position " << position;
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

TEST(ComparisonCheck, NullComparisonIsOneFinding) {
  ZYMListValZYMIMmiMechanicalFeature_var features;
  EXPECT_EQ(ZYMCheckComparison(features, nullptr).Messages,
            std::vector<std::string>{"the comparison is null"});
}

} // namespace
