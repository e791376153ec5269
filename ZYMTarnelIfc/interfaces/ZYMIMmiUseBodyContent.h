// Access to the features that make up a body.
#pragma once

#include "ZYMInterfaceDeclare.h"

class ZYMListValZYMIMmiMechanicalFeature_var;

/// Access to the features that make up a body.
///
/// Implemented by other modules; this library publishes the identity. Besides its own
/// operations it has the members of #ZYM_DECLARE_INTERFACE; beside it stand its identifier
/// and smart pointer (#ZYM_DECLARE_INTERFACE_GLOBALS):
/// `IID_ZYMIMmiUseBodyContent` and `ZYMIMmiUseBodyContent_var`.
class ZYM_TARNELIFC_API ZYMIMmiUseBodyContent : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiUseBodyContent)

  /// Appends the body's features to `ioFeatures`, in build order.
  virtual HRESULT GetBodyFeatures(ZYMListValZYMIMmiMechanicalFeature_var& ioFeatures) const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiUseBodyContent);
