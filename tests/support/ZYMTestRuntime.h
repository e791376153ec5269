// Test control over the object-model runtime's switches: fatal errors turned into exceptions,
// sort verification set for one scope, and a fixture that counts the objects left alive.
#pragma once

#include "ZYMOmRuntimeObserve.h"

#include <gtest/gtest.h>

#include <string>

namespace zym_test {

/// What ZYMFatalErrorSimple was called with.
struct FatalErrorRaised {
  std::string Message;
  std::string File;
  int Line;
};

/// While alive, a fatal error throws FatalErrorRaised instead of aborting, so that a test can
/// look at the object the failed operation was called on.
class ScopedFatalErrorThrow {
public:
  ScopedFatalErrorThrow() : _Previous(ZYMOmRuntimeObserve::SetFatalErrorHandler(&Throw)) {}
  ScopedFatalErrorThrow(const ScopedFatalErrorThrow&) = delete;
  ScopedFatalErrorThrow& operator=(const ScopedFatalErrorThrow&) = delete;
  ~ScopedFatalErrorThrow() { ZYMOmRuntimeObserve::SetFatalErrorHandler(_Previous); }

private:
  [[noreturn]] static void Throw(const char* iMessage, const char* iFile, int iLine) {
    throw FatalErrorRaised{iMessage ? iMessage : "", iFile ? iFile : "", iLine};
  }
  ZYMOmRuntimeObserve::FatalHandler _Previous;
};

/// Sort verification on or off for one scope, with the runtime's statistics reset at entry.
class ScopedSortCheck {
public:
  explicit ScopedSortCheck(bool iOn) : _Previous(ZYMOmRuntimeObserve::GetSortCheck()) {
    ZYMOmRuntimeObserve::SetSortCheck(iOn);
    ZYMOmRuntimeObserve::ResetSortCheckStats();
  }
  ScopedSortCheck(const ScopedSortCheck&) = delete;
  ScopedSortCheck& operator=(const ScopedSortCheck&) = delete;
  ~ScopedSortCheck() { ZYMOmRuntimeObserve::SetSortCheck(_Previous); }

private:
  bool _Previous;
};

/// A parameterised fixture whose test fails when it leaves a different number of the object
/// model's objects alive than it found.
template <class Param>
class LiveObjectsTest : public ::testing::TestWithParam<Param> {
protected:
  void SetUp() override { _LiveBefore = ZYMOmRuntimeObserve::LiveObjects(); }
  void TearDown() override {
    EXPECT_EQ(ZYMOmRuntimeObserve::LiveObjects(), _LiveBefore) << "an object was left alive";
  }

private:
  long _LiveBefore = 0; // ZYMOmRuntimeObserve::LiveObjects() at SetUp
};

} // namespace zym_test
