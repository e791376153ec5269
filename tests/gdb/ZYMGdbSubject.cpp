// A program for the debugger to stop in: lists in both storage modes, with null and repeated
// elements, and smart pointers empty and set, beside a string and a vector whose printers come
// from the standard library. It exits 0 only when every object is gone.
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMOmRuntimeObserve.h"

#include <string>
#include <vector>

namespace {

class Hole : public ZYMIMmiMechanicalFeature {
public:
  explicit Hole(int iId) : _Id(iId) {}

  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (oObject && iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return ZYMBaseUnknown::QueryInterface(iIID, oObject);
  }
  const char* GetFeatureName() const override { return "Hole"; }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  int _Id;
};

} // namespace

// The debugger stops here; the arguments keep the objects observable at -O0.
extern "C" __attribute__((noinline, used)) void ZYMGdbStop(const void*) {}
// And here, inside a comparison of a running sort, with the list being sorted.
extern "C" __attribute__((noinline, used)) void ZYMGdbInSort(const void*) {}

namespace {

ZYMListValZYMIMmiMechanicalFeature_var* gSorted = nullptr;

// Nulls first, then by id; stops the debugger at each call.
int ById(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  ZYMGdbInSort(gSorted);
  const int left = *iLeft ? (*iLeft)->GetFeatureId() : -1;
  const int right = *iRight ? (*iRight)->GetFeatureId() : -1;
  return (left > right) - (left < right);
}

} // namespace

int main() {
  {
    Hole* first = new Hole(7);
    Hole* second = new Hole(8);
    ZYMIMmiMechanicalFeature_var held(first);
    ZYMIMmiMechanicalFeature_var empty;
    ZYMListValZYMIMmiMechanicalFeature_var emptyList;
    ZYMListValZYMIMmiMechanicalFeature_var smallList;
    smallList.Append(held);
    ZYMListValZYMIMmiMechanicalFeature_var blockList;
    blockList.Append(held);
    blockList.Append(empty);
    blockList.Append(ZYMIMmiMechanicalFeature_var(second));
    first->Release();
    second->Release();
    const std::string text("washer");
    const std::vector<int> sizes{3, 5, 8};
    ZYMGdbStop(&blockList);
    ZYMGdbStop(&text);
    ZYMGdbStop(&sizes);
    gSorted = &blockList;
    blockList.QuickSort(&ById);
  }
  return ZYMOmRuntimeObserve::LiveObjects() == 0 ? 0 : 1;
}
