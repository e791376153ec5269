// Services of the component that displays parts (see Component_ViewServices).
#pragma once

#include "ZYMInterfaceDeclare.h"

/// Services of the component that displays parts, named by Component_ViewServices.
///
/// Implemented by other modules; this library publishes the identity. Besides its own
/// operations it has the members of #ZYM_DECLARE_INTERFACE; beside it stand its identifier
/// and smart pointer (#ZYM_DECLARE_INTERFACE_GLOBALS):
/// `IID_ZYMIMmiViewServices` and `ZYMIMmiViewServices_var`.
class ZYM_TARNELIFC_API ZYMIMmiViewServices : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiViewServices)

  /// Redraws what displays `iObject`.
  virtual HRESULT Refresh(const ZYMBaseUnknown_var& iObject) = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiViewServices);
