/// @file
/// A tool of a part: the container that mechanical features are built in.
#pragma once

#include "ZYMInterfaceDeclare.h"

/// A tool of a part, the container that mechanical features are built in.
///
/// \zyminterface{ZYMIBasicTool}
///
/// \zymimplementing{ZYMIBasicTool}
class ZYM_TARNELIFC_API ZYMIBasicTool : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIBasicTool)

  /// Number of mechanical features the tool holds.
  virtual int GetFeatureCount() const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIBasicTool);
