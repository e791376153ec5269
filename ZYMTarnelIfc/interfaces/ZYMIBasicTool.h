// A tool of a part: the container that mechanical features are built in.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A tool of a part, the container that mechanical features are built in.
///
/// Implemented by other modules; this library publishes the identity. Besides its own
/// operations it has the members of #ZYM_DECLARE_INTERFACE; beside it stand its identifier
/// and smart pointer (#ZYM_DECLARE_INTERFACE_GLOBALS):
/// `IID_ZYMIBasicTool` and `ZYMIBasicTool_var`.
class ZYM_TARNELIFC_API ZYMIBasicTool : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIBasicTool)

  /// Number of mechanical features the tool holds.
  virtual int GetFeatureCount() const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIBasicTool);
