/// @file
/// Services of the component that displays parts (see Component_ViewServices).
#pragma once

#include "ZYMInterfaceDeclare.h"

/// Services of the component that displays parts, named by Component_ViewServices.
///
/// \zyminterface{ZYMIMmiViewServices}
///
/// \zymimplementing{ZYMIMmiViewServices}
class ZYM_TARNELIFC_API ZYMIMmiViewServices : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiViewServices)

  /// Redraws what displays `iObject`.
  virtual HRESULT Refresh(const ZYMBaseUnknown_var& iObject) = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiViewServices);
