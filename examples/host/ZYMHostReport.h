// How zym-host and its client module report: titled steps, explanations and checks. Each
// module that includes this keeps its own count of failed checks.
#pragma once

#include <cstdio>

namespace zym_host {

/// Failed checks of this module so far.
inline int Failures = 0;

/// Prints the outcome of one check; a failed check makes the run fail.
inline void Expect(bool iHolds, const char* iWhat) {
  std::printf("  check: %s: %s\n", iWhat, iHolds ? "yes" : "NO");
  if (!iHolds)
    ++Failures;
}

inline void Explain(const char* iText) {
  std::printf("  %s\n", iText);
}

/// The source file that does what a step shows.
inline void Source(const char* iPath) {
  std::printf("  source: %s\n", iPath);
}

/// A part of the walk-through.
inline void Section(const char* iTitle) {
  std::printf("\n== %s\n", iTitle);
}

/// A step within a part.
inline void Step(const char* iTitle) {
  std::printf("\n-- %s\n", iTitle);
}

} // namespace zym_host
