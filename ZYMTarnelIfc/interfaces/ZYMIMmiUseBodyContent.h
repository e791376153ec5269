/// @file
/// Access to the features that make up a body.
#pragma once

#include "ZYMInterfaceDeclare.h"

class ZYMListValZYMIMmiMechanicalFeature_var;

/// Access to the features that make up a body.
///
/// \zyminterface{ZYMIMmiUseBodyContent}
///
/// \zymimplementing{ZYMIMmiUseBodyContent}
class ZYM_TARNELIFC_API ZYMIMmiUseBodyContent : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiUseBodyContent)

  /// Appends the body's features to `ioFeatures`, in build order.
  virtual HRESULT GetBodyFeatures(ZYMListValZYMIMmiMechanicalFeature_var& ioFeatures) const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiUseBodyContent);
