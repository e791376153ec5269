// A mechanical feature of a part: a pad, a pocket, a hole, a fillet...
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A mechanical feature of a part (a pad, a pocket, a hole, a fillet...); the element type
/// of ZYMListValZYMIMmiMechanicalFeature_var.
///
/// Implemented by other modules; this library publishes the identity. Besides its own
/// operations it has the members of #ZYM_DECLARE_INTERFACE; beside it stand its identifier
/// and smart pointer (#ZYM_DECLARE_INTERFACE_GLOBALS):
/// `IID_ZYMIMmiMechanicalFeature` and `ZYMIMmiMechanicalFeature_var`.
class ZYM_TARNELIFC_API ZYMIMmiMechanicalFeature : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiMechanicalFeature)

  /// The feature's name as the part's feature tree shows it; never null.
  virtual const char* GetFeatureName() const = 0;
  /// The feature's numeric identifier, unique within its part.
  virtual int GetFeatureId() const = 0;
  /// Rebuilds the feature's result.
  virtual HRESULT Update() = 0;
  /// 1 when the result reflects the current inputs.
  virtual int IsUpToDate() const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiMechanicalFeature);
