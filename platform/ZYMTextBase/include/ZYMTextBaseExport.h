// Export macro of the string library.
#pragma once

#if defined(_WIN32)
#if defined(ZYM_TEXTBASE_BUILD)
#define ZYM_TEXTBASE_API __declspec(dllexport)
#else
#define ZYM_TEXTBASE_API __declspec(dllimport)
#endif
#else
#define ZYM_TEXTBASE_API __attribute__((visibility("default")))
#endif
