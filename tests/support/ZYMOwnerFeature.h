// A feature that owns other features, as a node of a feature tree does: it is destroyed with
// its last reference, and its members go with it.
#pragma once

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <functional>
#include <utility>

namespace zym_test {

/// A heap feature that deletes itself when its count reaches zero. It owns a successor
/// (`Next`), a list of children (`Children`) and, when it stands for another object (a
/// separately counted interface of it), that object (`Main`), whose identity it then answers.
/// `OnDestroy` runs first in the destructor, while the members are still whole.
///
/// Invariants: `_RefCount` >= 1 while the object exists; LiveCount() is the number of owners
/// constructed and not yet destroyed.
class OwnerFeature final : public ZYMIMmiMechanicalFeature {
public:
  /// A new owner with one reference, wrapped in a smart pointer that adopts it.
  static ZYMIMmiMechanicalFeature_var Make(OwnerFeature*& oOwner) {
    oOwner = new OwnerFeature;
    ZYMIMmiMechanicalFeature_var held(static_cast<IUnknown*>(oOwner)); // one more reference
    oOwner->Release();                                                 // the creator's
    return held;
  }
  static int& LiveCount() {
    static int live = 0;
    return live;
  }

  ZYMIMmiMechanicalFeature_var Next;
  ZYMListValZYMIMmiMechanicalFeature_var Children;
  ZYMIMmiMechanicalFeature_var Main;
  std::function<void()> OnDestroy;

  using ZYMBaseUnknown::QueryInterface;
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    *oObject = nullptr;
    if (iIID == CLSID_ZYMBaseUnknown && Main)
      return Main.GetIUnknown()->QueryInterface(iIID, oObject);
    if (iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown ||
        iIID == IID_ZYMIMmiMechanicalFeature) {
      AddRef();
      *oObject = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  unsigned long ZYM_STDCALL AddRef() override { return static_cast<unsigned long>(++_RefCount); }
  unsigned long ZYM_STDCALL Release() override {
    long left = --_RefCount;
    if (left == 0)
      delete this;
    return static_cast<unsigned long>(left);
  }
  const char* GetFeatureName() const override { return "owner"; }
  int GetFeatureId() const override { return -1; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  OwnerFeature() { ++LiveCount(); }
  ~OwnerFeature() override {
    if (OnDestroy)
      std::exchange(OnDestroy, nullptr)();
    --LiveCount();
  }

  long _RefCount = 1;
};

} // namespace zym_test
