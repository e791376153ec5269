// The allocation watch on Linux: the executable defines malloc, calloc, realloc and free, which
// every library of the process then reaches, and forwards them to glibc's own entry points.
#include "ZYMAllocationHooks.h"

extern "C" {
void* __libc_malloc(size_t iBytes);
void* __libc_calloc(size_t iCount, size_t iBytes);
void* __libc_realloc(void* iBlock, size_t iBytes);
void __libc_free(void* iBlock);
}

namespace {

struct GlibcHeap {
  static void* Malloc(size_t iBytes) { return __libc_malloc(iBytes); }
  static void* Calloc(size_t iCount, size_t iBytes) { return __libc_calloc(iCount, iBytes); }
  static void* Realloc(void* iBlock, size_t iBytes) { return __libc_realloc(iBlock, iBytes); }
  static void Free(void* iBlock) { __libc_free(iBlock); }
};

using Hooks = zym_alloc::detail::Hooks<GlibcHeap>;

} // namespace

void zym_alloc::detail::Prepare() {}

// Default visibility: the build hides symbols, and hidden ones would not replace the C
// library's for the shared libraries.
#define ZYM_INTERPOSE extern "C" __attribute__((visibility("default")))

ZYM_INTERPOSE void* malloc(size_t iBytes) noexcept {
  return Hooks::Malloc(iBytes);
}
ZYM_INTERPOSE void* calloc(size_t iCount, size_t iBytes) noexcept {
  return Hooks::Calloc(iCount, iBytes);
}
ZYM_INTERPOSE void* realloc(void* iBlock, size_t iBytes) noexcept {
  return Hooks::Realloc(iBlock, iBytes);
}
ZYM_INTERPOSE void free(void* iBlock) noexcept {
  Hooks::Free(iBlock);
}
