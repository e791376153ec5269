// A minimal implementation of ZYMIMmiMechanicalFeature.
#include "ZYMBenchFeature.h"

#include <cstdlib>
#include <new>

namespace {

class BenchFeature : public ZYMIMmiMechanicalFeature {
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

// A feature built in storage that its creator owns: its last Release runs the destructor and
// gives no memory back (the deleting destructor calls this class's operator delete).
class PlacedBenchFeature final : public BenchFeature {
public:
  using BenchFeature::BenchFeature;
  static void operator delete(void*) {}
};

// Hands each new feature's creator reference to a smart pointer (the cast adds one).
void Hold(std::vector<ZYMIMmiMechanicalFeature_var>& ioFeatures, BenchFeature* iObject) {
  ioFeatures.emplace_back(static_cast<IUnknown*>(iObject));
  iObject->Release();
}

} // namespace

std::vector<ZYMIMmiMechanicalFeature_var> ZYMBenchMakeFeatures(int iCount, int iFirstId) {
  std::vector<ZYMIMmiMechanicalFeature_var> features;
  features.reserve(iCount > 0 ? static_cast<std::size_t>(iCount) : 0);
  for (int i = 0; i < iCount; ++i)
    Hold(features, new BenchFeature(iFirstId + i));
  return features;
}

std::size_t ZYMBenchPlacedFeatureSize() {
  return sizeof(PlacedBenchFeature);
}

std::vector<ZYMIMmiMechanicalFeature_var>
ZYMBenchPlaceFeatures(int iCount, int iFirstId, char* ioStorage, std::size_t iStride) {
  std::vector<ZYMIMmiMechanicalFeature_var> features;
  features.reserve(iCount > 0 ? static_cast<std::size_t>(iCount) : 0);
  for (int i = 0; i < iCount; ++i) // the root's operator new would allocate: placement new
    Hold(features, ::new (ioStorage + static_cast<std::size_t>(i) * iStride)
                       PlacedBenchFeature(iFirstId + i));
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
