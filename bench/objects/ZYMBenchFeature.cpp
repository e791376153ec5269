// A minimal implementation of ZYMIMmiMechanicalFeature.
#include "ZYMBenchFeature.h"

#include <cstdlib>

namespace {

class BenchFeature final : public ZYMIMmiMechanicalFeature {
public:
  explicit BenchFeature(int iId) : _Id(iId) {}

  // Answers the feature interface itself; the root answers its identity and IUnknown.
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    if (oObject && iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return ZYMBaseUnknown::QueryInterface(iIID, oObject);
  }

  const char* GetFeatureName() const override { return "BenchFeature"; }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  int _Id;
};

} // namespace

std::vector<ZYMIMmiMechanicalFeature_var> ZYMBenchMakeFeatures(int iCount, int iFirstId) {
  std::vector<ZYMIMmiMechanicalFeature_var> features;
  features.reserve(iCount > 0 ? static_cast<std::size_t>(iCount) : 0);
  for (int i = 0; i < iCount; ++i) {
    BenchFeature* object = new BenchFeature(iFirstId + i);
    features.emplace_back(static_cast<IUnknown*>(object)); // the cast adds a reference
    object->Release();                                     // drop the creator's
  }
  return features;
}

int ZYMBenchCompareById(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  // As a module writes its comparison: the identifiers read in place, null first.
  int left = iLeft->IsNull() ? -1 : (*iLeft)->GetFeatureId();
  int right = iRight->IsNull() ? -1 : (*iRight)->GetFeatureId();
  return (left > right) - (left < right);
}

const ZYMIMmiMechanicalFeature_var&
ZYMBenchElementAt(const std::vector<ZYMIMmiMechanicalFeature_var>& iFeatures, int iPosition) {
  if (iPosition < 1 || static_cast<std::size_t>(iPosition) > iFeatures.size())
    std::abort();
  return iFeatures[static_cast<std::size_t>(iPosition - 1)];
}
