// Export macro of the interface library.
#pragma once

#if defined(_WIN32)
#if defined(ZYM_TARNELIFC_BUILD)
#define ZYM_TARNELIFC_API __declspec(dllexport)
#else
#define ZYM_TARNELIFC_API __declspec(dllimport)
#endif
#else
#define ZYM_TARNELIFC_API __attribute__((visibility("default")))
#endif
