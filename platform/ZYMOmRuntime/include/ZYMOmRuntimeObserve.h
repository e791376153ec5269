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

/// Number of modules recorded and not yet found unloaded.
ZYM_OMRUNTIME_API int ModuleCount();
/// Number of objects of the object model alive now.
ZYM_OMRUNTIME_API long LiveObjects();

} // namespace ZYMOmRuntimeObserve
