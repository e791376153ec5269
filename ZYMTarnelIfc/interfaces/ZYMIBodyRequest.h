// A request for the body that a tool or feature produces.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A request for the body that a tool or feature produces.
///
/// Implemented by other modules; this library publishes the identity. Besides its own
/// operations it has the members of #ZYM_DECLARE_INTERFACE; beside it stand its identifier
/// and smart pointer (#ZYM_DECLARE_INTERFACE_GLOBALS):
/// `IID_ZYMIBodyRequest` and `ZYMIBodyRequest_var`.
class ZYM_TARNELIFC_API ZYMIBodyRequest : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIBodyRequest)

  /// Sets the request's options, a combination of the Mf option flags.
  virtual HRESULT SetRequestFlags(unsigned int iFlags) = 0;
  /// The body the request produces, or an empty smart pointer.
  virtual HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIBodyRequest);
