// Export macro of the object-model runtime.
#pragma once

#if defined(_WIN32)
#if defined(ZYM_OMRUNTIME_BUILD)
#define ZYM_OMRUNTIME_API __declspec(dllexport)
#else
#define ZYM_OMRUNTIME_API __declspec(dllimport)
#endif
#else
#define ZYM_OMRUNTIME_API __attribute__((visibility("default")))
#endif
