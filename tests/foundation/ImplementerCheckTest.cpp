// The implementer's check against objects broken one rule at a time: each broken rule gives its
// message, a sound object gives none, and every object ends at the count it started with.
#include "ZYMImplementerCheck.h"
#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Fault {
  None,
  NoIdentity,          // CLSID_ZYMBaseUnknown refused
  OtherIdentity,       // the body request answers itself for CLSID_ZYMBaseUnknown
  NoIdentityThere,     // the body request refuses CLSID_ZYMBaseUnknown
  NoAddRef,            // the body request is answered without a reference
  TwoAddRefs,          // ... with two
  AddRefOnRefusal,     // IID_ZYMIBasicTool refused after an AddRef
  NullWithSOk,         // IID_ZYMIBasicTool answered S_OK and null
  OwnCount,            // the body request counts on its own ZYMBaseUnknown count
  ReleaseKeeps,        // the body request's Release gives nothing back
  ReleaseAnswersWrong, // ... gives it back but answers 42
  NoGetImpl,           // the body request answers itself for GetImpl
  EqualToAll,          // the feature's IsEqual answers 1 to anything
};

class Checked;

// The body-request part of a Checked object: forwards to its owner, which holds the count, the
// identity and the implementation, except where the fault says otherwise. Its own count stays
// at 1 unless OwnCount uses it, and it is never released to 0: the owner's storage holds it.
class BodyPart : public ZYMIBodyRequest {
public:
  BodyPart(Checked& iOwner, Fault iFault) : _Owner(iOwner), _Fault(iFault) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  ZYMBaseUnknown* GetImpl(int iFlag) const override;

  HRESULT SetRequestFlags(unsigned int) override { return S_OK; }
  HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) override {
    oBody = ZYMBaseUnknown_var();
    return E_NOTIMPL;
  }

private:
  Checked& _Owner;
  Fault _Fault;
};

// A feature that is also a body request, broken as `iFault` says. The feature part is the
// identity and holds the count; the test's creator reference is the only one between checks.
class Checked : public ZYMIMmiMechanicalFeature {
public:
  explicit Checked(Fault iFault) : _Fault(iFault), _Body(*this, iFault) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = nullptr;
    const bool identity = iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown;
    if ((identity && _Fault != Fault::NoIdentity) || iIID == IID_ZYMIMmiMechanicalFeature)
      return Answer(static_cast<ZYMIMmiMechanicalFeature*>(this), oObject, 1);
    if (iIID == IID_ZYMIBodyRequest)
      return Answer(&_Body, oObject,
                    _Fault == Fault::NoAddRef     ? 0
                    : _Fault == Fault::TwoAddRefs ? 2
                                                  : 1);
    if (iIID == IID_ZYMIBasicTool && _Fault == Fault::AddRefOnRefusal)
      AddRef();
    if (iIID == IID_ZYMIBasicTool && _Fault == Fault::NullWithSOk)
      return S_OK;
    return E_NOINTERFACE;
  }
  int IsEqual(const ZYMBaseUnknown* iOther) const override {
    return _Fault == Fault::EqualToAll ? 1 : ZYMIMmiMechanicalFeature::IsEqual(iOther);
  }

  const char* GetFeatureName() const override { return "Checked"; }
  int GetFeatureId() const override { return 1; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

  // The answer `iPointer`, with `iReferences` references added to this object's count.
  HRESULT Answer(IUnknown* iPointer, void** oObject, int iReferences) {
    for (int i = 0; i < iReferences; ++i)
      AddRef();
    *oObject = iPointer;
    return S_OK;
  }

private:
  Fault _Fault;
  BodyPart _Body;
};

HRESULT BodyPart::QueryInterface(const IID& iIID, void** oObject) {
  if (_Fault == Fault::OtherIdentity && oObject && iIID == CLSID_ZYMBaseUnknown)
    return _Owner.Answer(this, oObject, 1);
  if (_Fault == Fault::NoIdentityThere && oObject && iIID == CLSID_ZYMBaseUnknown) {
    *oObject = nullptr;
    return E_NOINTERFACE;
  }
  return _Owner.QueryInterface(iIID, oObject);
}

unsigned long BodyPart::AddRef() {
  return _Fault == Fault::OwnCount ? ZYMIBodyRequest::AddRef() : _Owner.AddRef();
}

unsigned long BodyPart::Release() {
  switch (_Fault) {
  case Fault::OwnCount:
    return ZYMIBodyRequest::Release();
  case Fault::ReleaseKeeps:
    return _Owner.GetRefCount();
  case Fault::ReleaseAnswersWrong:
    _Owner.Release();
    return 42;
  default:
    return _Owner.Release();
  }
}

ZYMBaseUnknown* BodyPart::GetImpl(int iFlag) const {
  return _Fault == Fault::NoGetImpl ? ZYMIBodyRequest::GetImpl(iFlag) : _Owner.GetImpl(iFlag);
}

struct BrokenCase {
  const char* Name;
  Fault What;
  std::vector<std::string> Messages; // exactly what the check reports, in order
};

// GoogleTest names the case instead of dumping its bytes (padding included).
void PrintTo(const BrokenCase& iCase, std::ostream* oStream) {
  *oStream << iCase.Name;
}

const BrokenCase kCases[] = {
    {"Sound", Fault::None, {}},
    {"NoIdentity",
     Fault::NoIdentity,
     {"CLSID_ZYMBaseUnknown: the object answers no identity; the list compares elements by that "
      "answer"}},
    {"OtherIdentity",
     Fault::OtherIdentity,
     {"ZYMIBodyRequest: answers another identity for CLSID_ZYMBaseUnknown than the object; every "
      "interface of one object must answer the same pointer",
      "ZYMIBodyRequest_var: the cast from the object holds another identity than the object"}},
    {"NoIdentityThere",
     Fault::NoIdentityThere,
     {"ZYMIBodyRequest: answers no identity for CLSID_ZYMBaseUnknown; every interface of one "
      "object must answer the same pointer",
      "ZYMIBodyRequest_var: the cast from the object holds another identity than the object"}},
    {"NoAddRef",
     Fault::NoAddRef,
     {"ZYMIBodyRequest: QueryInterface added 0 references; it must add exactly one"}},
    {"TwoAddRefs",
     Fault::TwoAddRefs,
     {"ZYMIBodyRequest: QueryInterface added +2 references; it must add exactly one"}},
    {"AddRefOnRefusal",
     Fault::AddRefOnRefusal,
     {"ZYMIBasicTool: a refused QueryInterface changed the count by +1"}},
    {"NullWithSOk",
     Fault::NullWithSOk,
     {"ZYMIBasicTool: QueryInterface answers S_OK with a null pointer"}},
    {"OwnCount",
     Fault::OwnCount,
     {"ZYMIBodyRequest: the interface pointer counts its references apart from the object; all "
      "interfaces of one object must share one count"}},
    {"ReleaseKeeps",
     Fault::ReleaseKeeps,
     {"ZYMIBodyRequest_var: the cast and its release changed the count by +1",
      "ZYMIBodyRequest: Release took the count from 2 to 2; it must give back exactly one "
      "reference"}},
    {"ReleaseAnswersWrong",
     Fault::ReleaseAnswersWrong,
     {"ZYMIBodyRequest: Release answers 42, not the count it leaves (1)"}},
    {"NoGetImpl",
     Fault::NoGetImpl,
     {"ZYMIBodyRequest: IsEqual answers 0 against the object's own identity; override GetImpl so "
      "that every interface answers the same implementation"}},
    {"EqualToAll",
     Fault::EqualToAll,
     {"ZYMIMmiMechanicalFeature: IsEqual answers 1 against another object"}},
};

class ImplementerCheckTest : public ::testing::TestWithParam<BrokenCase> {
protected:
  void SetUp() override { _LiveBefore = ZYMOmRuntimeObserve::LiveObjects(); }
  void TearDown() override {
    EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), _LiveBefore) << "an object was left alive";
  }

private:
  long _LiveBefore = 0;
};

TEST_P(ImplementerCheckTest, ReportsExactlyTheBrokenRulesAndRestoresTheCount) {
  auto* object = new Checked(GetParam().What);
  IUnknown* pointer = static_cast<ZYMIMmiMechanicalFeature*>(object);

  const ZYMImplementerFindings findings = ZYMCheckImplementer(pointer);

  EXPECT_EQ(findings.Messages, GetParam().Messages) << findings.Text();
  EXPECT_EQ(findings.Ok(), GetParam().Messages.empty());
  EXPECT_EQ(object->GetRefCount(), 1u) << "the check must leave the count where it found it";
  pointer->Release();
}

INSTANTIATE_TEST_SUITE_P(BrokenObjects, ImplementerCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& iInfo) {
                           return std::string(iInfo.param.Name);
                         });

TEST(ImplementerCheck, NullObjectIsOneFinding) {
  const ZYMImplementerFindings findings = ZYMCheckImplementer(nullptr);
  EXPECT_EQ(findings.Messages, std::vector<std::string>{"the object is null"});
  EXPECT_EQ(findings.Text(), "the object is null\n");
}

} // namespace
