/// @file
/// Test support of the object-model runtime stand-in, for tests and tools.
///
/// Counters, switches and hooks through which a module's tests observe the runtime: the live
/// objects, the fatal-error handler, the runtime's events. A module's own code relies on
/// nothing declared here: the host's runtime need not offer it.
#pragma once

#include "ZYMComTypes.h"
#include "ZYMOmRuntimeExport.h"

#include <cstdio>
#include <new>
#include <string>

class ZYMMetaClass;
class ZYMOMModule;
struct ZYMOMModuleInfo;

/// Observation of the object-model runtime stand-in, for tests and tools.
namespace ZYMOmRuntimeObserve {

/// Number of meta-objects fct_InitMetaObjectItf created for the identifier.
ZYM_OMRUNTIME_API int MetaObjectCreations(const IID& iIID);
/// Number of ZYMFillDictionary::Register calls for the identifier.
ZYM_OMRUNTIME_API int DictionaryRegistrations(const IID& iIID);

/// True while the calling thread holds plx::internal::om_guard.
ZYM_OMRUNTIME_API bool GuardHeldByThisThread();
/// True while any thread holds it.
ZYM_OMRUNTIME_API bool GuardHeld();

/// Switches sort verification on or off (initially from ZYM_SORT_CHECK=1 at load).
ZYM_OMRUNTIME_API void SetSortCheck(bool iOn);
/// True while sort verification is on.
ZYM_OMRUNTIME_API bool GetSortCheck();
/// What the collections asked and told the sort verification since the last reset.
struct SortCheckStats {
  long Questions;     ///< times a collection asked whether to verify its sort
  long VerdictsTrue;  ///< verifications that found the two sorts in agreement
  long VerdictsFalse; ///< verifications that found them in disagreement
};
/// The counts since load or the last ResetSortCheckStats().
ZYM_OMRUNTIME_API SortCheckStats GetSortCheckStats();
/// Sets the counts to zero.
ZYM_OMRUNTIME_API void ResetSortCheckStats();

/// A fatal-error handler: called with the message, file and line of a fatal error before the
/// process ends. A handler that returns is followed by abort(); one that throws or jumps away
/// lets a test observe the error.
using FatalHandler = void (*)(const char* iMessage, const char* iFile, int iLine);
/// Replaces the fatal-error handler (null restores the default, which prints and aborts) and
/// returns the previous one.
ZYM_OMRUNTIME_API FatalHandler SetFatalErrorHandler(FatalHandler iHandler);

/// Events in the order the runtime sees them.
enum class Event {
  ModuleConstructed,   ///< a module object was built
  MetaObjectCreated,   ///< an interface's meta-object was created
  MetaObjectCompleted, ///< its creation was completed
  Registered           ///< an identifier was registered in the interface dictionary
};
/// One event as an Observer receives it.
struct EventInfo {
  Event What;                  ///< what happened
  const IID* Iid;              ///< the identifier concerned, or null for a module
  const void* Object;          ///< the module or the meta-object
  bool GuardHeld;              ///< whether the calling thread held the runtime's lock
  const ZYMOMModuleInfo* Info; ///< for a module: the bounds it was given, else null
};
/// Called with each event and the context it was installed with.
using Observer = void (*)(const EventInfo& iEvent, void* iContext);
/// Installs an observer (null removes it) and returns the previous one.
ZYM_OMRUNTIME_API Observer SetObserver(Observer iObserver, void* iContext);

/// The identifier in the registry's text form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
inline std::string RegistryForm(const IID& iIID) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(iIID.Data1), iIID.Data2, iIID.Data3, iIID.Data4[0],
                iIID.Data4[1], iIID.Data4[2], iIID.Data4[3], iIID.Data4[4], iIID.Data4[5],
                iIID.Data4[6], iIID.Data4[7]);
  return text;
}

/// Runtime calls that a test can make fail.
enum class FaultPoint {
  HashTableInsert,    ///< ZYMHashTable::Insert
  SmartPointerCopy,   ///< ZYMBaseUnknown_var's copy constructor and copy assignment
  MetaObjectCreation, ///< plx::internal::fct_InitMetaObjectItf
};
/// Number of FaultPoint values.
constexpr int kFaultPoints = 3;

/// What a call made to fail throws. It is an allocation failure, the failure a real runtime
/// call is most likely to report, so that callers are tried on the type they meet in service;
/// a type of its own lets a test tell it from a real one and see that it arrived unchanged.
class ZYM_OMRUNTIME_API InjectedFault : public std::bad_alloc {
public:
  /// The failure of call number `iCall` of `iPoint`.
  InjectedFault(FaultPoint iPoint, long iCall) noexcept : _Point(iPoint), _Call(iCall) {}
  /// Names the point and the call, for a test's failure message.
  const char* what() const noexcept override;
  /// The call that was made to fail.
  FaultPoint Point() const noexcept { return _Point; }
  /// The failing call's number among the point's calls since it was armed, from 1.
  long Call() const noexcept { return _Call; }

private:
  FaultPoint _Point;
  long _Call;
};

/// Counts the calls of `iPoint` anew from now, on every thread, and makes call number
/// `iFailAt` (1 is the next) throw InjectedFault before it changes anything; 0 only counts.
/// While no point is armed, a switchable call costs one test of a flag; a build of the runtime
/// without tests or fuzzers (benchmarks, packages) leaves even that out and never fails a call.
ZYM_OMRUNTIME_API void ArmFault(FaultPoint iPoint, long iFailAt);
/// Stops counting and failing at every point.
ZYM_OMRUNTIME_API void DisarmFaults();
/// Calls of `iPoint` counted since it was last armed.
ZYM_OMRUNTIME_API long FaultCalls(FaultPoint iPoint);
/// Calls made to fail since the runtime was loaded.
ZYM_OMRUNTIME_API long FaultsThrown();

/// Number of modules recorded and not yet found unloaded.
ZYM_OMRUNTIME_API int ModuleCount();
/// Number of objects of the object model alive now.
ZYM_OMRUNTIME_API long LiveObjects();

} // namespace ZYMOmRuntimeObserve
