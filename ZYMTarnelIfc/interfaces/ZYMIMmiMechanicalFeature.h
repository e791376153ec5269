/// @file
/// A mechanical feature of a part, such as a pad, a pocket, a hole or a fillet.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A mechanical feature of a part (a pad, a pocket, a hole, a fillet...); the element type
/// of ZYMListValZYMIMmiMechanicalFeature_var.
///
/// \zyminterface{ZYMIMmiMechanicalFeature}
///
/// \zymimplementing{ZYMIMmiMechanicalFeature}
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
