// Modules of the object model and the host's walk over their registration tables.
#pragma once

#include "ZYMOmRuntimeExport.h"

class ZYMOMModule;

/// A registration entry: makes an interface known to the runtime and answers the module.
typedef ZYMOMModule* (*ZYMOMRegistrationEntry)();

/// Bounds of a module's registration table: its first slot (the begin marker) and its last
/// slot (the end marker, not one past it). Both markers are null slots.
struct ZYMOMModuleInfo {
  const ZYMOMRegistrationEntry* _Begin;
  const ZYMOMRegistrationEntry* _End;
};

/// One module's declaration to the runtime, built in place when the module loads.
/// It has no destructor of its own to run: the runtime keeps what it copied.
class ZYM_OMRUNTIME_API ZYMOMModule {
public:
  /// Copies the table bounds and records the module.
  explicit ZYMOMModule(const ZYMOMModuleInfo& iInfo);

  const ZYMOMRegistrationEntry* GetBegin() const { return _Begin; }
  const ZYMOMRegistrationEntry* GetEnd() const { return _End; }

  /// Calls every non-null entry between the markers of every module still loaded, in table
  /// order, and answers how many it called. Modules whose image was unloaded are forgotten.
  static int RunAllRegistrations();

private:
  const ZYMOMRegistrationEntry* _Begin;
  const ZYMOMRegistrationEntry* _End;
};
