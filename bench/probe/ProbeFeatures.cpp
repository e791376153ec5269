// Numbered features, implemented as any module of the application implements an interface.
#include "ProbeFeatures.h"

#include <cstdlib>

namespace {

// Builds features that each carry a fixed number, hands them out in smart pointers, and compares
// or reads them through those pointers.
class Numbered final : public ZYMIMmiMechanicalFeature {
public:
  explicit Numbered(int iNumber) : _Number(iNumber) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (oObject && iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return ZYMBaseUnknown::QueryInterface(iIID, oObject);
  }
  const char* GetFeatureName() const override { return "Numbered"; }
  int GetFeatureId() const override { return _Number; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  int _Number;
};

} // namespace

std::vector<ProbeFeature> ProbeCreateFeatures(int iCount, int iFirst) {
  // iCount must not be negative, since the cast would turn it into a huge size; zero gives an
  // empty vector.
  std::vector<ProbeFeature> made(static_cast<std::size_t>(iCount));
  for (int i = 0; i < iCount; ++i) {
    Numbered* feature = new Numbered(iFirst + i);
    made[static_cast<std::size_t>(i)] = static_cast<IUnknown*>(feature);
    // Drops the creator's reference, leaving the smart pointer in the vector as sole owner;
    // otherwise the feature would never be destroyed.
    feature->Release();
  }
  return made;
}

int ProbeCompareNumbers(ProbeFeature* iLeft, ProbeFeature* iRight) {
  // Null sorts first.
  int left = iLeft->IsNull() ? -1 : (*iLeft)->GetFeatureId();
  int right = iRight->IsNull() ? -1 : (*iRight)->GetFeatureId();
  // Subtracting the numbers themselves could overflow; null against 3 gives 0 - 1 = -1.
  return (left > right) - (left < right);
}

const ProbeFeature& ProbeCheckedAt(const std::vector<ProbeFeature>& iFeatures, int iPosition) {
  // Position 0 would pass the size test alone, then wrap to a huge index.
  if (iPosition < 1 || static_cast<std::size_t>(iPosition) > iFeatures.size())
    std::abort();
  return iFeatures[static_cast<std::size_t>(iPosition) - 1];
}
