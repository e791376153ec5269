// Diagnostics of the string library: an observer of string construction and destruction.
// Not part of what the host's modules rely on; tests and tools use it.
#pragma once

#include "ZYMTextBaseExport.h"

class ZYMUnicodeString;

namespace ZYMTextBaseObserve {

enum class Event { Construct, Destroy };

/// Called after a string is built and before it is destroyed, with the string's address and
/// text. `iContext` is the pointer given to SetObserver.
using Observer = void (*)(Event iEvent, const ZYMUnicodeString* iString, const char* iText,
                          void* iContext);

/// Installs an observer (null removes it) and returns the previous one.
ZYM_TEXTBASE_API Observer SetObserver(Observer iObserver, void* iContext);

} // namespace ZYMTextBaseObserve
