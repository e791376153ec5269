// Calls the README's example function, built from the README's own code block into a module of
// its own, on a list with repeats and a null; the test compares what it prints.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <string>

void PrintFeatures(const ZYMListValZYMIMmiMechanicalFeature_var& iFeatures);

namespace {

class Feature : public ZYMIMmiMechanicalFeature {
public:
  Feature(const char* iName, int iId) : _Name(iName), _Id(iId) {}

  using ZYMIMmiMechanicalFeature::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    const bool mine = iIID == IID_ZYMIMmiMechanicalFeature || iIID == CLSID_ZYMBaseUnknown ||
                      iIID == IID_IUnknown;
    *oObject = mine ? static_cast<ZYMIMmiMechanicalFeature*>(this) : nullptr;
    if (!mine)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  const char* GetFeatureName() const override { return _Name.c_str(); }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  std::string _Name;
  int _Id;
};

ZYMIMmiMechanicalFeature_var Make(const char* iName, int iId) {
  IUnknown* object = static_cast<ZYMIMmiMechanicalFeature*>(new Feature(iName, iId));
  ZYMIMmiMechanicalFeature_var feature(object);
  object->Release();
  return feature;
}

} // namespace

int main() {
  ZYMIMmiMechanicalFeature_var pad = Make("Pad.1", 1);
  ZYMIMmiMechanicalFeature_var hole = Make("Hole.1", 3);
  ZYMListValZYMIMmiMechanicalFeature_var features;
  features.Append(pad);
  features.Append(hole);
  features.Append(ZYMIMmiMechanicalFeature_var());
  features.Append(Make("Fillet.1", 4));
  features.Append(pad);
  PrintFeatures(features);
  return features.Size() == 5 ? 0 : 1; // the caller's list is left as it was
}
