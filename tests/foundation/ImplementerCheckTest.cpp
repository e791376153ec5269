// The implementer's check against objects broken one rule at a time, made as a module's guide
// makes them (the creator's reference given back once the smart pointer holds one) and with the
// creator's reference held: each broken rule gives exactly its messages, the check never
// destroys the object under it, and every object ends at the count it started with.
#include "ZYMImplementerCheck.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTestRuntime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

enum class Fault {
  None,
  AddRefNone,        // the object's AddRef answers the count without adding to it
  AddRefTwo,         // ... adds two
  ReleaseNone,       // the object's Release answers the count without giving one back
  ReleaseTwo,        // ... gives back two
  NoIdentity,        // CLSID_ZYMBaseUnknown refused
  QueryNoRef,        // the body request is answered without a reference
  QueryTwoRefs,      // ... with two
  OwnCount,          // the body request counts on its own part's count
  BodyAddRefNone,    // AddRef through the body request does not count
  BodyReleaseNone,   // Release through the body request does not count
  BodyReleaseAnswer, // ... counts, but answers 42
  OtherIdentity,     // the body request answers itself for CLSID_ZYMBaseUnknown
  NoIdentityThere,   // the body request refuses CLSID_ZYMBaseUnknown
  NoGetImpl,         // the body request answers itself for GetImpl
  EqualToAll,        // IsEqual answers 1 to anything, through either interface
  RefusalFills,      // IID_ZYMIBasicTool refused with the out-pointer filled
  RefusalAddsRef,    // IID_ZYMIBasicTool refused after an AddRef
  NullWithSOk,       // IID_ZYMIBasicTool answered S_OK and null
  CastElsewhere,     // the body request's second answer is another object's
  AddRefAnswersMore, // the object's AddRef counts right but answers the count plus one
  AddRefLateAnswer,  // ... answers right three times, then the count plus a million
  QueryThrows,       // IID_ZYMIBodyRequest throws an std::exception
  QueryThrowsNoText, // ... one whose what() is null
  QueryThrowsInt,    // ... an int
  ReleaseThrows,     // the object's Release throws, giving nothing back
  BodyAddRefThrows,  // AddRef through the body request throws
  BodyAddRefTwo,     // AddRef through the body request adds two
  BodyReleaseTwo,    // Release through the body request gives back two
  BodyAddRefAnswer,  // AddRef through the body request counts, but answers 42
  BodyNotEqual,      // the body request's own IsEqual answers 0 to everything
  BodyEqualThrows,   // the body request's own IsEqual throws
  BodyImplThrows,    // the body request's GetImpl throws
};

// An exception whose what() is null, as a careless module's own exception class answers.
struct NoText : std::exception {
  const char* what() const noexcept override { return nullptr; }
};

// The feature part, whose count is the object's; every call goes through the faults.
class FeatureFace : public ZYMIMmiMechanicalFeature {
public:
  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override { return Query(iIID, oObject); }
  unsigned long AddRef() override { return FeatureAddRef(); }
  unsigned long Release() override { return FeatureRelease(); }
  int IsEqual(const ZYMBaseUnknown* iOther) const override { return FeatureIsEqual(iOther); }

  const char* GetFeatureName() const override { return "Checked"; }
  int GetFeatureId() const override { return 1; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

protected:
  virtual HRESULT Query(const IID& iIID, void** oObject) = 0;
  virtual unsigned long FeatureAddRef() = 0;
  virtual unsigned long FeatureRelease() = 0;
  virtual int FeatureIsEqual(const ZYMBaseUnknown* iOther) const = 0;
};

// The body-request part: its own ZYMBaseUnknown count is 1 and unused unless a fault uses it;
// reaching 0 there destroys the whole object, as in a module that forgot to share the count.
class BodyFace : public ZYMIBodyRequest {
public:
  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    return BodyQuery(iIID, oObject);
  }
  unsigned long AddRef() override { return BodyAddRef(); }
  unsigned long Release() override { return BodyRelease(); }
  ZYMBaseUnknown* GetImpl(int iFlag) const override { return BodyImpl(iFlag); }
  int IsEqual(const ZYMBaseUnknown* iOther) const override { return BodyIsEqual(iOther); }

  HRESULT SetRequestFlags(unsigned int) override { return S_OK; }
  HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) override {
    oBody = ZYMBaseUnknown_var();
    return E_NOTIMPL;
  }

protected:
  virtual HRESULT BodyQuery(const IID& iIID, void** oObject) = 0;
  virtual unsigned long BodyAddRef() = 0;
  virtual unsigned long BodyRelease() = 0;
  virtual ZYMBaseUnknown* BodyImpl(int iFlag) const = 0;
  virtual int BodyIsEqual(const ZYMBaseUnknown* iOther) const {
    return ZYMIBodyRequest::IsEqual(iOther);
  }
};

// A feature that is also a body request, sound until Arm() breaks it. The feature part is the
// identity and holds the count, as in the guide's two-interface object.
class Checked : public FeatureFace, public BodyFace {
public:
  // Breaks one rule from now on; Fault::None mends it.
  void Arm(Fault iFault) {
    _Fault = iFault;
    _BodyQueries = 0;
    _AddRefs = 0;
  }
  IUnknown* Feature() { return static_cast<FeatureFace*>(this); }
  IUnknown* Body() { return static_cast<BodyFace*>(this); }
  unsigned long Count() const { return FeatureFace::GetRefCount(); }
  unsigned long BodyOwnCount() const { return BodyFace::GetRefCount(); }

protected:
  int FeatureIsEqual(const ZYMBaseUnknown* iOther) const override {
    return _Fault == Fault::EqualToAll ? 1 : ZYMIMmiMechanicalFeature::IsEqual(iOther);
  }
  int BodyIsEqual(const ZYMBaseUnknown* iOther) const override {
    switch (_Fault) {
    case Fault::EqualToAll:
      return 1;
    case Fault::BodyNotEqual:
      return 0;
    case Fault::BodyEqualThrows:
      throw std::runtime_error("IsEqual failed");
    default:
      return ZYMIBodyRequest::IsEqual(iOther);
    }
  }

  HRESULT Query(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = nullptr;
    const bool identity = iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown;
    if ((identity && _Fault != Fault::NoIdentity) || iIID == IID_ZYMIMmiMechanicalFeature)
      return Answer(Feature(), oObject, 1);
    if (iIID == IID_ZYMIBodyRequest) {
      if (_Fault == Fault::QueryThrows)
        throw std::runtime_error("no body request today");
      if (_Fault == Fault::QueryThrowsNoText)
        throw NoText();
      if (_Fault == Fault::QueryThrowsInt)
        throw 42;
      if (_Fault == Fault::CastElsewhere && ++_BodyQueries == 2)
        return _Elsewhere.QueryInterface(iIID, oObject);
      return Answer(static_cast<BodyFace*>(this), oObject,
                    _Fault == Fault::QueryNoRef     ? 0
                    : _Fault == Fault::QueryTwoRefs ? 2
                                                    : 1);
    }
    if (iIID == IID_ZYMIBasicTool) {
      if (_Fault == Fault::RefusalAddsRef)
        FeatureAddRef();
      if (_Fault == Fault::RefusalFills)
        *oObject = Feature();
      if (_Fault == Fault::NullWithSOk)
        return S_OK;
    }
    return E_NOINTERFACE;
  }
  unsigned long FeatureAddRef() override {
    switch (_Fault) {
    case Fault::AddRefNone:
      return Count();
    case Fault::AddRefTwo:
      ZYMIMmiMechanicalFeature::AddRef();
      return ZYMIMmiMechanicalFeature::AddRef();
    case Fault::AddRefAnswersMore:
      return ZYMIMmiMechanicalFeature::AddRef() + 1;
    case Fault::AddRefLateAnswer:
      return ZYMIMmiMechanicalFeature::AddRef() + (++_AddRefs > 3 ? 1000000 : 0);
    default:
      return ZYMIMmiMechanicalFeature::AddRef();
    }
  }
  unsigned long FeatureRelease() override {
    switch (_Fault) {
    case Fault::ReleaseNone:
      return Count();
    case Fault::ReleaseTwo:
      ZYMIMmiMechanicalFeature::Release();
      return ZYMIMmiMechanicalFeature::Release();
    case Fault::ReleaseThrows:
      throw std::runtime_error("Release failed");
    default:
      return ZYMIMmiMechanicalFeature::Release();
    }
  }

  HRESULT BodyQuery(const IID& iIID, void** oObject) override {
    if (oObject && iIID == CLSID_ZYMBaseUnknown) {
      if (_Fault == Fault::OtherIdentity)
        return Answer(static_cast<BodyFace*>(this), oObject, 1);
      if (_Fault == Fault::NoIdentityThere) {
        *oObject = nullptr;
        return E_NOINTERFACE;
      }
    }
    return Query(iIID, oObject);
  }
  unsigned long BodyAddRef() override {
    switch (_Fault) {
    case Fault::OwnCount:
      return ZYMIBodyRequest::AddRef();
    case Fault::BodyAddRefNone:
      return Count();
    case Fault::BodyAddRefThrows:
      throw std::runtime_error("AddRef failed");
    case Fault::BodyAddRefTwo:
      FeatureAddRef();
      return FeatureAddRef();
    case Fault::BodyAddRefAnswer:
      FeatureAddRef();
      return 42;
    default:
      return FeatureAddRef();
    }
  }
  unsigned long BodyRelease() override {
    switch (_Fault) {
    case Fault::OwnCount:
      return ZYMIBodyRequest::Release();
    case Fault::BodyReleaseNone:
      return Count();
    case Fault::BodyReleaseAnswer:
      FeatureRelease();
      return 42;
    case Fault::BodyReleaseTwo:
      FeatureRelease();
      return FeatureRelease();
    default:
      return FeatureRelease();
    }
  }
  ZYMBaseUnknown* BodyImpl(int iFlag) const override {
    if (_Fault == Fault::BodyImplThrows)
      throw std::runtime_error("GetImpl failed");
    return _Fault == Fault::NoGetImpl ? ZYMIBodyRequest::GetImpl(iFlag)
                                      : ZYMIMmiMechanicalFeature::GetImpl(iFlag);
  }

private:
  // The answer `iPointer`, with `iReferences` references added to the object's count.
  HRESULT Answer(IUnknown* iPointer, void** oObject, int iReferences) {
    for (int i = 0; i < iReferences; ++i)
      FeatureAddRef();
    *oObject = iPointer;
    return S_OK;
  }

  // Another object that is a body request, which CastElsewhere answers instead.
  class Elsewhere : public BodyFace {
  protected:
    HRESULT BodyQuery(const IID& iIID, void** oObject) override {
      *oObject = nullptr;
      if (iIID != IID_ZYMIBodyRequest && iIID != CLSID_ZYMBaseUnknown)
        return E_NOINTERFACE;
      *oObject = static_cast<BodyFace*>(this);
      AddRef();
      return S_OK;
    }
    unsigned long BodyAddRef() override { return ZYMIBodyRequest::AddRef(); }
    unsigned long BodyRelease() override { return ZYMIBodyRequest::Release(); }
    ZYMBaseUnknown* BodyImpl(int iFlag) const override { return ZYMIBodyRequest::GetImpl(iFlag); }
  };

  Fault _Fault = Fault::None;
  int _BodyQueries = 0; // queries for the body request since Arm()
  int _AddRefs = 0;     // the object's AddRef calls since Arm(), for AddRefLateAnswer
  Elsewhere _Elsewhere; // a member: its own count never reaches 0 here
};

struct BrokenCase {
  const char* Name;
  Fault What;
  std::vector<std::string> Messages; // exactly what the check reports, in order; see Expected()
  unsigned long LeftOver;            // references the check cannot give back
};

// GoogleTest names the case instead of dumping its bytes (padding included).
void PrintTo(const BrokenCase& iCase, std::ostream* oStream) {
  *oStream << iCase.Name;
}

// A count in a message is written {k}: the object's count when the check starts, minus 1, plus
// k, so that one table serves both ways of making the object.
const BrokenCase kCases[] = {
    {"Sound", Fault::None, {}, 0},
    {"AddRefNone",
     Fault::AddRefNone,
     {"AddRef does not count: the count stays at {1}; the check stops before any Release"},
     0},
    {"AddRefTwo", Fault::AddRefTwo, {"AddRef added +2 references; it must add exactly one"}, 0},
    {"ReleaseNone",
     Fault::ReleaseNone,
     {"Release does not count: the count stays at {3}; the check stops, with the count at {3} "
      "where it found {1}"},
     2},
    {"ReleaseTwo",
     Fault::ReleaseTwo,
     {"Release took the count from {3} to {1}; it must give back exactly one reference; the "
      "check stops, with the count at {1} where it found {1}"},
     0},
    {"NoIdentity",
     Fault::NoIdentity,
     {"CLSID_ZYMBaseUnknown: the object answers no identity; the list compares elements by that "
      "answer"},
     0},
    {"QueryNoRef",
     Fault::QueryNoRef,
     {"ZYMIBodyRequest: QueryInterface added 0 references; it must add exactly one",
      "ZYMIBodyRequest_var: the cast and its release changed the count by -1"},
     0},
    {"QueryTwoRefs",
     Fault::QueryTwoRefs,
     {"ZYMIBodyRequest: QueryInterface added +2 references; it must add exactly one",
      "ZYMIBodyRequest_var: the cast and its release changed the count by +1"},
     0},
    {"OwnCount",
     Fault::OwnCount,
     {"ZYMIBodyRequest: the interface pointer counts its references apart from the object; all "
      "interfaces of one object must share one count"},
     0},
    {"BodyAddRefNone", Fault::BodyAddRefNone, {"ZYMIBodyRequest: AddRef does not count"}, 0},
    {"BodyReleaseNone",
     Fault::BodyReleaseNone,
     {"ZYMIBodyRequest: Release took the count from {4} to {4}; it must give back exactly one "
      "reference"},
     0},
    {"BodyReleaseAnswer",
     Fault::BodyReleaseAnswer,
     {"ZYMIBodyRequest: Release answers 42, not the count it leaves ({3})"},
     0},
    {"OtherIdentity",
     Fault::OtherIdentity,
     {"ZYMIBodyRequest: answers another identity for CLSID_ZYMBaseUnknown than the object; every "
      "interface of one object must answer the same pointer",
      "ZYMIBodyRequest_var: the cast from the object holds another identity than the object"},
     0},
    {"NoIdentityThere",
     Fault::NoIdentityThere,
     {"ZYMIBodyRequest: answers no identity for CLSID_ZYMBaseUnknown; every interface of one "
      "object must answer the same pointer",
      "ZYMIBodyRequest_var: the cast from the object holds another identity than the object"},
     0},
    {"NoGetImpl",
     Fault::NoGetImpl,
     {"ZYMIBodyRequest: IsEqual answers 0 against the object's own identity; override GetImpl so "
      "that every interface answers the same implementation"},
     0},
    {"EqualToAll",
     Fault::EqualToAll,
     {"ZYMIBodyRequest: IsEqual answers 1 against another object",
      "ZYMIMmiMechanicalFeature: IsEqual answers 1 against another object"},
     0},
    {"RefusalFills",
     Fault::RefusalFills,
     {"ZYMIBasicTool: a refused QueryInterface fills the out-pointer; it must leave it null"},
     0},
    {"RefusalAddsRef",
     Fault::RefusalAddsRef,
     {"ZYMIBasicTool: a refused QueryInterface changed the count by +1"},
     0},
    {"NullWithSOk",
     Fault::NullWithSOk,
     {"ZYMIBasicTool: QueryInterface answers S_OK with a null pointer"},
     0},
    {"CastElsewhere",
     Fault::CastElsewhere,
     {"ZYMIBodyRequest_var: the cast from the object holds another pointer than the query "
      "answered"},
     0},
    {"AddRefAnswersMore",
     Fault::AddRefAnswersMore,
     {"AddRef answers {3}, not the count it leaves ({2})",
      "ZYMIBodyRequest: AddRef answers {5}, not the count it leaves ({4})"},
     0},
    {"AddRefLateAnswer",
     Fault::AddRefLateAnswer,
     {"ZYMIBodyRequest: AddRef answers {1000004}, not the count it leaves ({4})"},
     0},
    {"QueryThrows",
     Fault::QueryThrows,
     {"ZYMIBodyRequest: QueryInterface throws: no body request today"},
     0},
    {"QueryThrowsNoText",
     Fault::QueryThrowsNoText,
     {"ZYMIBodyRequest: QueryInterface throws: an std::exception whose what() is null"},
     0},
    {"QueryThrowsInt",
     Fault::QueryThrowsInt,
     {"ZYMIBodyRequest: QueryInterface throws something that is not an std::exception"},
     0},
    {"ReleaseThrows", Fault::ReleaseThrows, {"Release throws: Release failed"}, 2},
    {"BodyAddRefThrows",
     Fault::BodyAddRefThrows,
     {"ZYMIBodyRequest: AddRef throws: AddRef failed"},
     0},
    {"BodyAddRefTwo",
     Fault::BodyAddRefTwo,
     {"ZYMIBodyRequest: AddRef added +2 references to the object's count; it must add exactly "
      "one"},
     0},
    {"BodyReleaseTwo",
     Fault::BodyReleaseTwo,
     {"ZYMIBodyRequest: Release took the count from {4} to {2}; it must give back exactly one "
      "reference"},
     0},
    {"BodyAddRefAnswer",
     Fault::BodyAddRefAnswer,
     {"ZYMIBodyRequest: AddRef answers 42, not the count it leaves ({4})"},
     0},
    {"BodyNotEqual",
     Fault::BodyNotEqual,
     {"ZYMIBodyRequest: IsEqual answers 0 against the object's own identity; override GetImpl so "
      "that every interface answers the same implementation"},
     0},
    {"BodyEqualThrows",
     Fault::BodyEqualThrows,
     {"ZYMIBodyRequest: IsEqual throws: IsEqual failed"},
     0},
    {"BodyImplThrows",
     Fault::BodyImplThrows,
     {"ZYMIBodyRequest: IsEqual throws: GetImpl failed"},
     0},
};

// How the object reaches the check.
enum class Made {
  GuideWay,    // the smart pointer's reference alone
  CreatorHeld, // the creator's reference as well
};

using ImplementerCheckTest = zym_test::LiveObjectsTest<std::tuple<BrokenCase, Made>>;

// The messages of a case for an object that held `iStart` references when the check began.
std::vector<std::string> Expected(const BrokenCase& iCase, unsigned long iStart) {
  std::vector<std::string> messages;
  for (const std::string& pattern : iCase.Messages) {
    std::string message;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
      const std::size_t close = pattern[at] == '{' ? pattern.find('}', at) : std::string::npos;
      if (close == std::string::npos) {
        message += pattern[at];
        continue;
      }
      message += std::to_string(iStart - 1 + std::stoul(pattern.substr(at + 1, close - at - 1)));
      at = close;
    }
    messages.push_back(message);
  }
  return messages;
}

TEST_P(ImplementerCheckTest, ReportsExactlyTheBrokenRulesWithoutDestroyingTheObject) {
  const BrokenCase& broken = std::get<0>(GetParam());
  const bool held = std::get<1>(GetParam()) == Made::CreatorHeld;
  auto* object = new Checked();
  IUnknown* creator = object->Feature();
  {
    // Made as the guide makes it, then broken, so that making it is sound whatever the fault.
    ZYMIMmiMechanicalFeature_var feature(creator);
    if (!held)
      creator->Release();
    const unsigned long start = object->Count();
    object->Arm(broken.What);

    const ZYMImplementerFindings findings = ZYMCheckImplementer(feature.GetIUnknown());

    object->Arm(Fault::None);
    EXPECT_EQ(findings.Messages, Expected(broken, start)) << findings.Text();
    EXPECT_EQ(findings.Ok(), broken.Messages.empty());
    EXPECT_EQ(object->Count(), start + broken.LeftOver) << "the check changed the count";
    EXPECT_EQ(object->BodyOwnCount(), 1u) << "the body request's own count moved";
    for (unsigned long i = 0; i < broken.LeftOver; ++i)
      creator->Release();
  }
  if (held)
    creator->Release();
}

INSTANTIATE_TEST_SUITE_P(BrokenObjects, ImplementerCheckTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Made::GuideWay, Made::CreatorHeld)),
                         [](const ::testing::TestParamInfo<std::tuple<BrokenCase, Made>>& iInfo) {
                           return std::string(std::get<0>(iInfo.param).Name) +
                                  (std::get<1>(iInfo.param) == Made::GuideWay ? "_GuideWay"
                                                                              : "_CreatorHeld");
                         });

// A creator may hand out another interface than the one that holds the count: given the body
// request, whose AddRef and Release move the feature part's count, the check reads that count.
TEST(ImplementerCheck, ReadsTheImplementationsCountWhenTheGivenPointerKeepsItThere) {
  const struct {
    Fault What;
    std::vector<std::string> Messages;
  } cases[] = {
      {Fault::None, {}},
      {Fault::AddRefTwo, {"AddRef added +2 references; it must add exactly one"}},
      {Fault::BodyReleaseAnswer, {"Release answers 42, not the count it leaves (2)"}},
  };
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  for (const auto& broken : cases) {
    auto* object = new Checked();
    object->Arm(broken.What);
    const ZYMImplementerFindings findings = ZYMCheckImplementer(object->Body());
    object->Arm(Fault::None);
    EXPECT_EQ(findings.Messages, broken.Messages) << findings.Text();
    EXPECT_EQ(object->Count(), 1u) << findings.Text();
    EXPECT_EQ(object->BodyOwnCount(), 1u) << findings.Text();
    object->Feature()->Release();
  }
  EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), liveBefore);
}

TEST(ImplementerCheck, NullObjectIsOneFinding) {
  const ZYMImplementerFindings findings = ZYMCheckImplementer(nullptr);
  EXPECT_EQ(findings.Messages, std::vector<std::string>{"the object is null"});
  EXPECT_EQ(findings.Text(), "the object is null\n");
}

} // namespace
