// The fault switch: chosen runtime calls made to throw, for tests of their callers.
#include "ZYMOmRuntimeInternal.h"

#include <atomic>

namespace {

// Per point: the calls counted since it was armed, and the one that fails (0: none).
struct FaultCounter {
  std::atomic<long> Calls{0};
  std::atomic<long> FailAt{0};
};
FaultCounter Counters[ZYMOmRuntimeObserve::kFaultPoints];
std::atomic<long> Thrown{0};

FaultCounter& CounterOf(ZYMOmRuntimeObserve::FaultPoint iPoint) {
  return Counters[static_cast<int>(iPoint)];
}

} // namespace

namespace zym_runtime {

std::atomic<bool> FaultsArmed{false};

void CountFaultCall(ZYMOmRuntimeObserve::FaultPoint iPoint) {
  FaultCounter& counter = CounterOf(iPoint);
  long call = counter.Calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (call == counter.FailAt.load(std::memory_order_relaxed)) {
    Thrown.fetch_add(1, std::memory_order_relaxed);
    throw ZYMOmRuntimeObserve::InjectedFault(iPoint, call);
  }
}

} // namespace zym_runtime

const char* ZYMOmRuntimeObserve::InjectedFault::what() const noexcept {
  return "runtime call made to fail";
}

void ZYMOmRuntimeObserve::ArmFault(FaultPoint iPoint, long iFailAt) {
  FaultCounter& counter = CounterOf(iPoint);
  counter.FailAt.store(iFailAt > 0 ? iFailAt : 0);
  counter.Calls.store(0);
  zym_runtime::FaultsArmed.store(true);
}

void ZYMOmRuntimeObserve::DisarmFaults() {
  zym_runtime::FaultsArmed.store(false);
  for (FaultCounter& counter : Counters)
    counter.FailAt.store(0);
}

long ZYMOmRuntimeObserve::FaultCalls(FaultPoint iPoint) {
  return CounterOf(iPoint).Calls.load();
}

long ZYMOmRuntimeObserve::FaultsThrown() {
  return Thrown.load();
}
