// Meta-object creation, the object-model lock and the observation counters.
#include "ZYMMetaClass.h"
#include "ZYMOmGuard.h"
#include "ZYMOmRuntimeInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

char* CopyText(const char* iText) {
  // A null text becomes an empty copy, so stored names can be read and freed without a null test.
  const char* text = iText ? iText : "";
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (!copy)
    throw std::bad_alloc();
  std::memcpy(copy, text, size);
  return copy;
}

// The one object-model lock. Recursive: what runs under it may take it again.
std::recursive_mutex& TheGuardMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// How often this thread has taken the recursive lock. Being per thread, it needs no atomic and
// tells a thread whether it is the holder itself.
thread_local int GuardDepth = 0;
// Lets other threads see that the lock is held. The lock admits one thread at a time and only its
// outermost guard counts, so the value is 0 or 1.
std::atomic<int> GuardHolders{0};

// Every meta-object the runtime made; they live as long as the process.
struct MetaRegistry {
  std::mutex Lock;
  std::vector<ZYMMetaClass*> All;
};
MetaRegistry& TheMetaRegistry() {
  static MetaRegistry* registry = new MetaRegistry; // never destroyed: meta-objects outlive it
  return *registry;
}

struct ObserverSlot {
  std::atomic<ZYMOmRuntimeObserve::Observer> Observer{nullptr};
  std::atomic<void*> Context{nullptr};
};
ObserverSlot& TheObserver() {
  static ObserverSlot slot;
  return slot;
}

std::atomic<long> LiveObjectCount{0};

} // namespace

// Reaches the private constructor of ZYMMetaClass.
struct ZYMMetaClassFactory {
  static ZYMMetaClass* Make(const IID& iIID, const ZYMMetaClass* iBase, const char* iClassName,
                            const char* iLibraryName) {
    return new ZYMMetaClass(iIID, iBase, iClassName, iLibraryName);
  }
  // Kept apart from Make so that creation and completion remain two steps, each with its own
  // event.
  static void Complete(ZYMMetaClass& ioMeta) { ioMeta._Complete = true; }
};

ZYMMetaClass::ZYMMetaClass(const IID& iClassId, const ZYMMetaClass* iBase, const char* iClassName,
                           const char* iLibraryName)
    : _ClassName(CopyText(iClassName)), _ClassId(iClassId), _LibraryName(nullptr), _Base(iBase),
      _Complete(false) {
  // The destructor does not run for a constructor that throws, so the first name must be freed
  // here if copying the second fails.
  try {
    _LibraryName = CopyText(iLibraryName);
  } catch (...) {
    std::free(const_cast<char*>(_ClassName));
    throw;
  }
}

ZYMMetaClass::~ZYMMetaClass() {
  std::free(const_cast<char*>(_ClassName));
  std::free(const_cast<char*>(_LibraryName));
}

namespace zym_runtime {

Counters& TheCounters() {
  static Counters* counters = new Counters; // still in use while other images unload
  return *counters;
}

void Notify(ZYMOmRuntimeObserve::Event iWhat, const IID* iIid, const void* iObject,
            const ZYMOMModuleInfo* iInfo) {
  ObserverSlot& slot = TheObserver();
  // The observer runs on the calling thread, inside the runtime call that raised the event.
  // GuardDepth is read here, so GuardHeld describes that same thread.
  if (ZYMOmRuntimeObserve::Observer observer = slot.Observer.load(std::memory_order_acquire))
    observer({iWhat, iIid, iObject, GuardDepth > 0, iInfo}, slot.Context.load());
}

void ObjectBorn() {
  LiveObjectCount.fetch_add(1, std::memory_order_relaxed);
}
void ObjectDied() {
  LiveObjectCount.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace zym_runtime

// Creates a new meta-object on each call and does not look for an existing one; callers such as
// ZYMBaseUnknown::MetaObject keep it to one per class. The result is still incomplete until the
// epilog has run.
ZYMMetaClass* plx::internal::fct_InitMetaObjectItf(const IID& iIID, ZYMMetaClass* iBase,
                                                   const char* iClassName,
                                                   const char* iLibraryName) {
  // Stands first, so a call made to fail allocates, records and counts nothing.
  zym_runtime::MayFail(ZYMOmRuntimeObserve::FaultPoint::MetaObjectCreation);
  ZYMMetaClass* meta = ZYMMetaClassFactory::Make(iIID, iBase, iClassName, iLibraryName);
  {
    MetaRegistry& registry = TheMetaRegistry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    registry.All.push_back(meta);
  }
  {
    // The registry lock is released before this one is taken, and both are free again when the
    // observer is told.
    zym_runtime::Counters& counters = zym_runtime::TheCounters();
    std::lock_guard<std::mutex> lock(counters.Lock);
    ++counters.Creations[iIID];
  }
  zym_runtime::Notify(ZYMOmRuntimeObserve::Event::MetaObjectCreated, &iIID, meta);
  return meta;
}

void plx::internal::fct_InitMetaObjectItfEpilog(ZYMMetaClass& ioMeta, const char*,
                                                const IID& iIID) {
  // Marked complete before the event goes out, so an observer receives a finished meta-object.
  ZYMMetaClassFactory::Complete(ioMeta);
  zym_runtime::Notify(ZYMOmRuntimeObserve::Event::MetaObjectCompleted, &iIID, &ioMeta);
}

plx::internal::om_guard::om_guard() {
  TheGuardMutex().lock();
  // GuardDepth is touched only after the lock is taken. Two nested guards bring it to 2 but raise
  // GuardHolders once.
  if (GuardDepth++ == 0)
    GuardHolders.fetch_add(1, std::memory_order_relaxed);
}

plx::internal::om_guard::~om_guard() {
  // Mirrors the constructor: only the outermost guard lowers GuardHolders, and it does so before
  // unlocking, so the next holder cannot raise the count to 2.
  if (--GuardDepth == 0)
    GuardHolders.fetch_sub(1, std::memory_order_relaxed);
  TheGuardMutex().unlock();
}

int ZYMOmRuntimeObserve::MetaObjectCreations(const IID& iIID) {
  zym_runtime::Counters& counters = zym_runtime::TheCounters();
  std::lock_guard<std::mutex> lock(counters.Lock);
  // Uses find and not operator[], so asking about an unknown identifier answers 0 without adding
  // an entry.
  auto found = counters.Creations.find(iIID);
  return found == counters.Creations.end() ? 0 : found->second;
}

int ZYMOmRuntimeObserve::DictionaryRegistrations(const IID& iIID) {
  zym_runtime::Counters& counters = zym_runtime::TheCounters();
  std::lock_guard<std::mutex> lock(counters.Lock);
  auto found = counters.Registrations.find(iIID);
  return found == counters.Registrations.end() ? 0 : found->second;
}

bool ZYMOmRuntimeObserve::GuardHeldByThisThread() {
  return GuardDepth > 0;
}
bool ZYMOmRuntimeObserve::GuardHeld() {
  return GuardHolders.load() > 0;
}

ZYMOmRuntimeObserve::Observer ZYMOmRuntimeObserve::SetObserver(Observer iObserver, void* iContext) {
  ObserverSlot& slot = TheObserver();
  // The context goes in before the observer. The exchange releases and Notify acquires, so whoever
  // sees the new observer also sees its context.
  slot.Context.store(iContext);
  return slot.Observer.exchange(iObserver, std::memory_order_acq_rel);
}

long ZYMOmRuntimeObserve::LiveObjects() {
  // Counts objects built through ZYMBaseUnknown's constructors and not yet destroyed, copies
  // included; meta-objects do not report here themselves.
  return LiveObjectCount.load();
}
