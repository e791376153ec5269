// Export macro of the benchmark objects library.
#pragma once

#if defined(_WIN32)
#if defined(ZYM_BENCHOBJECTS_BUILD)
#define ZYM_BENCHOBJECTS_API __declspec(dllexport)
#else
#define ZYM_BENCHOBJECTS_API __declspec(dllimport)
#endif
#else
#define ZYM_BENCHOBJECTS_API __attribute__((visibility("default")))
#endif
