// The interposed allocator: forwards to the C library's own functions and, while a watch is
// on, records requests and the blocks they gave. Records live in fixed arrays: the allocator
// must not allocate.
#include "ZYMAllocationWatch.h"

#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t iBytes);
void* __libc_calloc(size_t iCount, size_t iBytes);
void* __libc_realloc(void* iBlock, size_t iBytes);
void __libc_free(void* iBlock);
}

namespace {

constexpr int kMaxRecords = 256;

struct WatchState {
  bool On = false;
  int FailAt = 0;
  int Allocations = 0;
  size_t Requested[kMaxRecords] = {};
  void* Live[kMaxRecords] = {};
  int LiveCount = 0;
  int OlderFreed = 0;
};

// Zero-initialised before any code runs, so usable by allocations made during start-up.
WatchState gState;

// True when this request must fail; records it either way.
bool CountRequest(size_t iBytes) {
  if (!gState.On)
    return false;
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

} // namespace

// Default visibility: the build hides symbols, and hidden ones would not replace the C
// library's for the shared libraries.
#define ZYM_INTERPOSE extern "C" __attribute__((visibility("default")))

ZYM_INTERPOSE void* malloc(size_t iBytes) noexcept {
  if (CountRequest(iBytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = __libc_malloc(iBytes);
  Remember(block);
  return block;
}

ZYM_INTERPOSE void* calloc(size_t iCount, size_t iBytes) noexcept {
  if (CountRequest(iCount * iBytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = __libc_calloc(iCount, iBytes);
  Remember(block);
  return block;
}

ZYM_INTERPOSE void* realloc(void* iBlock, size_t iBytes) noexcept {
  if (iBytes == 0) {
    Forget(iBlock);
    return __libc_realloc(iBlock, iBytes);
  }
  if (CountRequest(iBytes)) {
    errno = ENOMEM;
    return nullptr; // the C library leaves the old block as it was
  }
  void* block = __libc_realloc(iBlock, iBytes);
  if (block) {
    Forget(iBlock);
    Remember(block);
  }
  return block;
}

ZYM_INTERPOSE void free(void* iBlock) noexcept {
  Forget(iBlock);
  __libc_free(iBlock);
}

namespace zym_alloc {

void Start(int iFailAt) {
  gState.On = false;
  gState.FailAt = iFailAt;
  gState.Allocations = 0;
  gState.LiveCount = 0;
  gState.OlderFreed = 0;
  gState.On = true;
}

void Stop() {
  gState.On = false;
}

int Allocations() {
  return gState.Allocations;
}
size_t BytesRequested(int iIndex) {
  return iIndex >= 0 && iIndex < kMaxRecords ? gState.Requested[iIndex] : 0;
}
int LiveBlocks() {
  return gState.LiveCount;
}
int OlderBlocksFreed() {
  return gState.OlderFreed;
}

} // namespace zym_alloc
