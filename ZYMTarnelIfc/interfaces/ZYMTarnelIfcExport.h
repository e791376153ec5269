/// @file
/// Export macro of the interface library.
#pragma once

/// Marks what the library publishes: exported when the library is built, imported by its
/// users on Windows; default visibility elsewhere (everything else is hidden).
/// @def ZYM_TARNELIFC_API

#if defined(_WIN32)
#if defined(ZYM_TARNELIFC_BUILD)
#define ZYM_TARNELIFC_API __declspec(dllexport)
#else
#define ZYM_TARNELIFC_API __declspec(dllimport)
#endif
#else
#define ZYM_TARNELIFC_API __attribute__((visibility("default")))
#endif
