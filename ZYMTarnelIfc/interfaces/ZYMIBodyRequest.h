/// @file
/// A request for the body that a tool or feature produces.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A request for the body that a tool or feature produces.
///
/// \zyminterface{ZYMIBodyRequest}
///
/// \zymimplementing{ZYMIBodyRequest}
class ZYM_TARNELIFC_API ZYMIBodyRequest : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIBodyRequest)

  /// Sets the request's options, a combination of the Mf option flags.
  virtual HRESULT SetRequestFlags(unsigned int iFlags) = 0;
  /// The body the request produces, or an empty smart pointer.
  virtual HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIBodyRequest);
