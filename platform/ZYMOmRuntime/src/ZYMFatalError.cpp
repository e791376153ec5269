// Fatal errors and the sort-verification switch.
#include "ZYMFatalError.h"
#include "ZYMCollec.h"
#include "ZYMOmRuntimeObserve.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null stands for the default behaviour, printing and aborting.
std::atomic<ZYMOmRuntimeObserve::FatalHandler> FatalHandlerSlot{nullptr};

// Only the exact text "1" switches verification on; an unset variable or "true" leaves it off.
bool SortCheckFromEnvironment() {
  const char* value = std::getenv("ZYM_SORT_CHECK");
  return value && std::strcmp(value, "1") == 0;
}

// Read once, when the runtime loads.
std::atomic<bool>& SortCheckSwitch() {
  static std::atomic<bool> on{SortCheckFromEnvironment()};
  return on;
}
// Forces the environment read during load, so later changes to the variable have no effect.
[[maybe_unused]] const bool SortCheckReadAtLoad = SortCheckSwitch().load();

std::atomic<long> SortQuestions{0};
std::atomic<long> SortVerdictsTrue{0};
std::atomic<long> SortVerdictsFalse{0};

} // namespace

void ZYMFatalErrorSimple(const char* iMessage, const char* iFile, int iLine) {
  // Loaded once into a local, so a concurrent replacement cannot turn the pointer null between the
  // test and the call. A handler that returns falls through to the message and abort.
  if (ZYMOmRuntimeObserve::FatalHandler handler = FatalHandlerSlot.load())
    handler(iMessage, iFile, iLine);
  std::fprintf(stderr, "%s:%d: fatal error: %s\n", iFile ? iFile : "?", iLine,
               iMessage ? iMessage : "");
  std::fflush(stderr);
  std::abort();
}

ZYMOmRuntimeObserve::FatalHandler ZYMOmRuntimeObserve::SetFatalErrorHandler(FatalHandler iHandler) {
  return FatalHandlerSlot.exchange(iHandler);
}

// Serves two calls: a null verdict asks whether to verify and is answered by the switch, while a
// non-null one reports an outcome, is counted and always gets true.
bool plx::internal::ZYMCollecSortCheck(const bool* iVerdict) {
  if (!iVerdict) {
    SortQuestions.fetch_add(1, std::memory_order_relaxed);
    return SortCheckSwitch().load(std::memory_order_relaxed);
  }
  if (*iVerdict) {
    SortVerdictsTrue.fetch_add(1, std::memory_order_relaxed);
  } else {
    SortVerdictsFalse.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "sort verification: the two sorts disagree\n");
  }
  return true;
}

void ZYMOmRuntimeObserve::SetSortCheck(bool iOn) {
  SortCheckSwitch().store(iOn);
}
bool ZYMOmRuntimeObserve::GetSortCheck() {
  return SortCheckSwitch().load();
}

ZYMOmRuntimeObserve::SortCheckStats ZYMOmRuntimeObserve::GetSortCheckStats() {
  // Three separate loads: while sorts run, the counts need not belong to the same moment.
  return {SortQuestions.load(), SortVerdictsTrue.load(), SortVerdictsFalse.load()};
}

void ZYMOmRuntimeObserve::ResetSortCheckStats() {
  SortQuestions = 0;
  SortVerdictsTrue = 0;
  SortVerdictsFalse = 0;
}
