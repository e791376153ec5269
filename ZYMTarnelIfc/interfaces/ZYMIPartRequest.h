/// @file
/// A request for the bodies of a part.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A request for the bodies of a part.
///
/// \zyminterface{ZYMIPartRequest}
///
/// \zymimplementing{ZYMIPartRequest}
class ZYM_TARNELIFC_API ZYMIPartRequest : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIPartRequest)

  /// Sets the request's options, a combination of the Mf option flags.
  virtual HRESULT SetRequestFlags(unsigned int iFlags) = 0;
  /// The part's main body.
  virtual HRESULT GetMainBody(ZYMBaseUnknown_var& oBody) = 0;
  /// Number of bodies the request answers.
  virtual int GetBodyCount() = 0;
  /// The body at the 1-based position `iPos`.
  virtual HRESULT GetBody(int iPos, ZYMBaseUnknown_var& oBody) = 0;
  /// Number of solid bodies among them.
  virtual int GetSolidBodyCount() = 0;
  /// Number of surface bodies among them.
  virtual int GetSurfaceBodyCount() = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIPartRequest);
