// The sample module's plain C entry point, as the host resolves it with dlsym.
#pragma once

#include "ZYMComTypes.h"

#if defined(_WIN32)
#define ZYM_SAMPLE_API extern "C" __declspec(dllexport)
#else
#define ZYM_SAMPLE_API extern "C" __attribute__((visibility("default")))
#endif

/// Signature of ZYMSampleCreateFeature, for callers that resolve it at run time.
typedef IUnknown* (*ZYMSampleCreateFeatureFunction)(const char* iKind, const char* iName, int iId);

/// A new feature object of the given kind ("Pad", "Pocket", "Hole" or "Fillet") carrying one
/// reference, the caller's; null for an unknown kind or a null name. Pads and pockets also
/// answer ZYMIBodyRequest. The object's implementation lives in this module: release it
/// before the module is unloaded.
ZYM_SAMPLE_API IUnknown* ZYMSampleCreateFeature(const char* iKind, const char* iName, int iId);
