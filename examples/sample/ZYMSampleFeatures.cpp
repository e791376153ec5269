// Mechanical features as another module of the application implements them: every object is a
// ZYMIMmiMechanicalFeature, and pads and pockets are body requests as well, with one identity
// and one reference count whichever interface reaches them.
#include "ZYMSampleFeatures.h"

#include "ZYMIBodyRequest.h"
#include "ZYMIMmiMechanicalFeature.h"

#include <cstring>
#include <string>

namespace {

// A feature with a single interface. Its ZYMIMmiMechanicalFeature part is the object's
// identity: the pointer it answers for CLSID_ZYMBaseUnknown, and the owner of the count.
class Feature : public ZYMIMmiMechanicalFeature {
public:
  Feature(const char* iName, int iId) : _Name(iName), _Id(iId) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = Lookup(iIID);
    if (!*oObject)
      return E_NOINTERFACE;
    Identity()->AddRef();
    return S_OK;
  }

  const char* GetFeatureName() const override { return _Name.c_str(); }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override {
    _UpToDate = true;
    return S_OK;
  }
  int IsUpToDate() const override { return _UpToDate ? 1 : 0; }

protected:
  // The interface pointer answered for `iIID`, without a reference, or null.
  virtual IUnknown* Lookup(const IID& iIID) {
    if (iIID == IID_ZYMIMmiMechanicalFeature || iIID == CLSID_ZYMBaseUnknown ||
        iIID == IID_IUnknown)
      return Identity();
    return nullptr;
  }
  IUnknown* Identity() { return static_cast<ZYMIMmiMechanicalFeature*>(this); }

private:
  std::string _Name;
  int _Id;
  bool _UpToDate = false;
};

// A feature that also produces a body. Both interface parts answer every query alike and
// count on the feature part, so the object has one identity and one count; the body-request
// part's own ZYMBaseUnknown count is never used.
class BodyFeature : public Feature, public ZYMIBodyRequest {
public:
  using Feature::Feature;

  using Feature::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    return Feature::QueryInterface(iIID, oObject);
  }
  unsigned long AddRef() override { return Feature::AddRef(); }
  unsigned long Release() override { return Feature::Release(); }
  ZYMBaseUnknown* GetImpl(int) const override {
    return const_cast<BodyFeature*>(this)->Feature::GetImpl(0);
  }

  HRESULT SetRequestFlags(unsigned int iFlags) override {
    _Flags = iFlags;
    return S_OK;
  }
  // The sample builds no geometry.
  HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) override {
    oBody = ZYMBaseUnknown_var();
    return E_NOTIMPL;
  }

protected:
  IUnknown* Lookup(const IID& iIID) override {
    if (iIID == IID_ZYMIBodyRequest)
      return static_cast<ZYMIBodyRequest*>(this);
    return Feature::Lookup(iIID);
  }

private:
  unsigned int _Flags = 0;
};

} // namespace

ZYM_SAMPLE_API IUnknown* ZYMSampleCreateFeature(const char* iKind, const char* iName, int iId) {
  if (!iKind || !iName)
    return nullptr;
  if (std::strcmp(iKind, "Pad") == 0 || std::strcmp(iKind, "Pocket") == 0)
    return static_cast<ZYMIMmiMechanicalFeature*>(new BodyFeature(iName, iId));
  if (std::strcmp(iKind, "Hole") == 0 || std::strcmp(iKind, "Fillet") == 0)
    return static_cast<ZYMIMmiMechanicalFeature*>(new Feature(iName, iId));
  return nullptr;
}
