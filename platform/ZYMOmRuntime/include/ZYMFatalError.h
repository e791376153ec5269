/// @file
/// Fatal errors: broken preconditions that end the process.
#pragma once

#include "ZYMOmRuntimeExport.h"

/// Writes one line with the message, file and line to standard error and aborts. A handler
/// installed for diagnostics may throw instead; it never returns normally.
[[noreturn]] ZYM_OMRUNTIME_API void ZYMFatalErrorSimple(const char* iMessage, const char* iFile,
                                                        int iLine);
