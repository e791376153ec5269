// State shared by the runtime's sources. Each piece lives in a function-local static reached
// through one accessor, so that no load order can observe it unbuilt.
#pragma once

#include "ZYMComTypes.h"
#include "ZYMOmRuntimeObserve.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace zym_runtime {

/// Orders identifiers bytewise, for maps keyed by IID.
struct IidLess {
  bool operator()(const IID& iLeft, const IID& iRight) const {
    return std::memcmp(&iLeft, &iRight, sizeof(IID)) < 0;
  }
};

/// Per-identifier counters of the observation interface.
struct Counters {
  std::mutex Lock;
  std::map<IID, int, IidLess> Creations;
  std::map<IID, int, IidLess> Registrations;
};
Counters& TheCounters();

/// Delivers an event to the installed observer, if any.
void Notify(ZYMOmRuntimeObserve::Event iWhat, const IID* iIid, const void* iObject,
            const ZYMOMModuleInfo* iInfo = nullptr);

/// True while a fault point is armed; constant-initialised, so it reads false before any
/// initialiser runs.
extern std::atomic<bool> FaultsArmed;
/// Counts a call of an armed point and throws at the chosen one.
void CountFaultCall(ZYMOmRuntimeObserve::FaultPoint iPoint);
/// Where a switchable call starts, before it changes anything.
inline void MayFail(ZYMOmRuntimeObserve::FaultPoint iPoint) {
#if defined(ZYM_OMRUNTIME_WITHOUT_FAULT_SWITCH)
  static_cast<void>(iPoint);
#else
  if (FaultsArmed.load(std::memory_order_relaxed))
    CountFaultCall(iPoint);
#endif
}

/// Live-object accounting of ZYMBaseUnknown.
void ObjectBorn();
void ObjectDied();

} // namespace zym_runtime
