// Module records and the host's walk over their registration tables.
#include "ZYMOMModule.h"
#include "ZYMOmRuntimeInternal.h"

#include <mutex>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// What the runtime keeps of a module: its own copy of the bounds and the image that holds the
// table, so that the walk never reads through a module whose image has gone.
struct ModuleRecord {
  const ZYMOMModule* Module;
  const ZYMOMRegistrationEntry* Begin;
  const ZYMOMRegistrationEntry* End;
  const void* ImageBase;
};

struct ModuleRegistry {
  std::mutex Lock;
  std::vector<ModuleRecord> Records;
};

ModuleRegistry& TheModules() {
  static ModuleRegistry* registry = new ModuleRegistry; // outlives every module image
  return *registry;
}

// The base address of the loaded image that contains `iAddress`, or null when none does.
const void* ImageOf(const void* iAddress) {
#if defined(_WIN32)
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(iAddress), &module))
    return nullptr;
  return module;
#else
  Dl_info info;
  if (!dladdr(iAddress, &info) || !info.dli_fname)
    return nullptr;
  return info.dli_fbase;
#endif
}

} // namespace

ZYMOMModule::ZYMOMModule(const ZYMOMModuleInfo& iInfo) : _Begin(iInfo._Begin), _End(iInfo._End) {
  ModuleRecord record{this, _Begin, _End, ImageOf(_Begin)};
  {
    ModuleRegistry& registry = TheModules();
    std::lock_guard<std::mutex> lock(registry.Lock);
    // A module loaded again at the same address replaces its old record.
    bool replaced = false;
    for (ModuleRecord& existing : registry.Records)
      if (existing.Module == this) {
        existing = record;
        replaced = true;
      }
    if (!replaced)
      registry.Records.push_back(record);
  }
  zym_runtime::Notify(ZYMOmRuntimeObserve::Event::ModuleConstructed, nullptr, this, &iInfo);
}

int ZYMOMModule::RunAllRegistrations() {
  std::vector<ModuleRecord> live;
  {
    ModuleRegistry& registry = TheModules();
    std::lock_guard<std::mutex> lock(registry.Lock);
    std::vector<ModuleRecord> kept;
    for (const ModuleRecord& record : registry.Records)
      if (record.ImageBase && ImageOf(record.Begin) == record.ImageBase)
        kept.push_back(record);
    registry.Records.swap(kept);
    live = registry.Records;
  }
  // Entries run outside the registry lock: they call back into the runtime.
  int called = 0;
  for (const ModuleRecord& record : live)
    for (const ZYMOMRegistrationEntry* slot = record.Begin; slot <= record.End; ++slot)
      if (*slot) {
        (*slot)();
        ++called;
      }
  return called;
}

int ZYMOmRuntimeObserve::ModuleCount() {
  ModuleRegistry& registry = TheModules();
  std::lock_guard<std::mutex> lock(registry.Lock);
  int count = 0;
  for (const ModuleRecord& record : registry.Records)
    if (record.ImageBase && ImageOf(record.Begin) == record.ImageBase)
      ++count;
  return count;
}
