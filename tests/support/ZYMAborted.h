// How abort() ends a process, for death tests that expect it: SIGABRT on POSIX systems, exit
// code 3 on Windows. Header-only, so that the stand-ins' own tests use it without the library.
#pragma once

#include <gtest/gtest.h>

#include <csignal>

namespace zym_test {

#if defined(_WIN32)
inline ::testing::ExitedWithCode Aborted() {
  return ::testing::ExitedWithCode(3);
}
#else
inline ::testing::KilledBySignal Aborted() {
  return ::testing::KilledBySignal(SIGABRT);
}
#endif

} // namespace zym_test
