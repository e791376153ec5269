// Chamfers, implemented the way any module of the application implements an interface.
#include "ConsumerFeatures.h"

#include <string>

namespace {

// Supplies a minimal feature with a fixed name and id, which is handed out through CreateChamfer
// as a plain interface pointer. It answers for the feature interface itself and leaves other
// identifiers to ZYMBaseUnknown.
class Chamfer : public ZYMIMmiMechanicalFeature {
public:
  Chamfer(const char* iName, int iId) : _Name(iName), _Id(iId) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (oObject && iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    // A null oObject also ends up here, whichever identifier was asked for.
    return ZYMBaseUnknown::QueryInterface(iIID, oObject);
  }

  const char* GetFeatureName() const override { return _Name.c_str(); }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  std::string _Name;
  int _Id;
};

} // namespace

ZYMIMmiMechanicalFeature* CreateChamfer(const char* iName, int iId) {
  return new Chamfer(iName, iId);
}
