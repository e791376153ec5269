// The counting allocator shared by each platform's way of putting itself in front of the C
// library's: `Hooks<Heap>` counts, fails and tracks requests, and forwards them to `Heap`, which
// supplies static Malloc, Calloc, Realloc and Free reaching the real functions. Records live in
// fixed arrays: the hooks must not allocate. It defines the watch's functions: include it in
// exactly one source per executable.
#pragma once

#include "ZYMAllocationWatch.h"

#include <cerrno>
#include <cstddef>
#include <utility>

namespace zym_alloc {
namespace detail {

constexpr int kMaxRecords = 256;

struct WatchState {
  bool On = false;
  int FailAt = 0;
  int Allocations = 0;
  size_t Requested[kMaxRecords] = {};
  void* Live[kMaxRecords] = {};
  int LiveCount = 0;
  int OlderFreed = 0;
  size_t CallAtLeast = 0;   // the size of request that first runs Call
  void (*Call)() = nullptr; // cleared before it runs: it runs once, and may allocate
};

// Constant-initialised, so usable by allocations made during start-up.
WatchState gState;

// True when this request must fail; records it either way, after the call it triggers.
bool CountRequest(size_t iBytes) {
  if (!gState.On)
    return false;
  if (gState.Call && iBytes >= gState.CallAtLeast) {
    std::exchange(gState.Call, nullptr)();
    if (!gState.On) // the call stopped the watch
      return false;
  }
  int index = gState.Allocations++;
  if (index < kMaxRecords)
    gState.Requested[index] = iBytes;
  return gState.Allocations == gState.FailAt;
}

void Remember(void* iBlock) {
  if (gState.On && iBlock && gState.LiveCount < kMaxRecords)
    gState.Live[gState.LiveCount++] = iBlock;
}

void Forget(void* iBlock) {
  if (!gState.On || !iBlock)
    return;
  for (int i = 0; i < gState.LiveCount; ++i)
    if (gState.Live[i] == iBlock) {
      gState.Live[i] = gState.Live[--gState.LiveCount];
      return;
    }
  ++gState.OlderFreed;
}

template <class Heap>
struct Hooks {
  static void* Malloc(size_t iBytes) {
    if (CountRequest(iBytes)) {
      errno = ENOMEM;
      return nullptr;
    }
    void* block = Heap::Malloc(iBytes);
    Remember(block);
    return block;
  }

  static void* Calloc(size_t iCount, size_t iBytes) {
    if (CountRequest(iCount * iBytes)) {
      errno = ENOMEM;
      return nullptr;
    }
    void* block = Heap::Calloc(iCount, iBytes);
    Remember(block);
    return block;
  }

  static void* Realloc(void* iBlock, size_t iBytes) {
    if (iBytes == 0) {
      Forget(iBlock);
      return Heap::Realloc(iBlock, iBytes);
    }
    if (CountRequest(iBytes)) {
      errno = ENOMEM;
      return nullptr; // the C library leaves the old block as it was
    }
    void* block = Heap::Realloc(iBlock, iBytes);
    if (block) {
      Forget(iBlock);
      Remember(block);
    }
    return block;
  }

  static void Free(void* iBlock) {
    Forget(iBlock);
    Heap::Free(iBlock);
  }
};

// Called by Start before counting begins; each platform's source defines it.
void Prepare();

} // namespace detail

void Start(int iFailAt) {
  detail::Prepare();
  detail::WatchState& state = detail::gState;
  state.On = false;
  state.FailAt = iFailAt;
  state.Allocations = 0;
  state.LiveCount = 0;
  state.OlderFreed = 0;
  state.Call = nullptr;
  state.On = true;
}

void CallBeforeRequest(size_t iAtLeast, void (*iCall)()) {
  detail::gState.CallAtLeast = iAtLeast;
  detail::gState.Call = iCall;
}

void Stop() {
  detail::gState.On = false;
}

int Allocations() {
  return detail::gState.Allocations;
}

size_t BytesRequested(int iIndex) {
  return iIndex >= 0 && iIndex < detail::kMaxRecords ? detail::gState.Requested[iIndex] : 0;
}

int LiveBlocks() {
  return detail::gState.LiveCount;
}

int OlderBlocksFreed() {
  return detail::gState.OlderFreed;
}

} // namespace zym_alloc
