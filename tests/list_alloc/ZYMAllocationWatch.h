// Counting and failing the process's heap allocations for one stretch of a test. The
// executable defines malloc, calloc, realloc and free; every library of the process reaches
// them, operator new included.
#pragma once

#include <cstddef>

namespace zym_alloc {

/// Counts allocations from now on; with `iFailAt` k > 0 the k-th of them returns null (later
/// ones succeed). Allocation means malloc, calloc, and realloc to a non-zero size.
void Start(int iFailAt = 0);
/// While counting, the first request of at least `iAtLeast` bytes calls `iCall` before it is
/// counted, once: what another thread might run just then. Start clears it; the call may
/// itself Start and Stop, and the request is not counted when it stops the watch.
void CallBeforeRequest(size_t iAtLeast, void (*iCall)());
/// Stops counting; the figures stay readable until the next Start.
void Stop();

/// Allocations attempted while counting, the failed one included.
int Allocations();
/// Bytes requested by the `iIndex`-th (0-based) counted allocation.
size_t BytesRequested(int iIndex);
/// Blocks obtained while counting and not freed before Stop: a leak for a failed operation.
int LiveBlocks();
/// Frees and reallocs of blocks obtained before Start.
int OlderBlocksFreed();

/// Start and Stop for one scope.
class Watch {
public:
  explicit Watch(int iFailAt = 0) { Start(iFailAt); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { Stop(); }
};

} // namespace zym_alloc
