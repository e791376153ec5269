// The allocation watch on Windows. A Windows program cannot replace the C library's malloc for
// the DLLs it loads, so the watch redirects every loaded image's import of malloc, calloc,
// realloc and free from the C runtime DLL (its import address table entries) to counting
// functions that forward to the originals. operator new in libstdc++ reaches malloc the same
// way. Records live in fixed arrays: the hooks must not allocate.
#include "ZYMAllocationWatch.h"

#include <windows.h>

#include <psapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kMaxRecords = 256;
constexpr const char kCrtDll[] = "msvcrt.dll";

struct WatchState {
  bool On = false;
  int FailAt = 0;
  int Allocations = 0;
  size_t Requested[kMaxRecords] = {};
  void* Live[kMaxRecords] = {};
  int LiveCount = 0;
  int OlderFreed = 0;
};
WatchState gState;

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
MallocFn gMalloc;
CallocFn gCalloc;
ReallocFn gRealloc;
FreeFn gFree;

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

void* HookMalloc(size_t iBytes) {
  if (CountRequest(iBytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = gMalloc(iBytes);
  Remember(block);
  return block;
}

void* HookCalloc(size_t iCount, size_t iBytes) {
  if (CountRequest(iCount * iBytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = gCalloc(iCount, iBytes);
  Remember(block);
  return block;
}

void* HookRealloc(void* iBlock, size_t iBytes) {
  if (iBytes == 0) {
    Forget(iBlock);
    return gRealloc(iBlock, iBytes);
  }
  if (CountRequest(iBytes)) {
    errno = ENOMEM;
    return nullptr; // the C library leaves the old block as it was
  }
  void* block = gRealloc(iBlock, iBytes);
  if (block) {
    Forget(iBlock);
    Remember(block);
  }
  return block;
}

void HookFree(void* iBlock) {
  Forget(iBlock);
  gFree(iBlock);
}

const void* At(HMODULE iModule, DWORD iRva) {
  return reinterpret_cast<const unsigned char*>(iModule) + iRva;
}

// Points the module's imports of the four functions from the C runtime at the hooks.
void RedirectImports(HMODULE iModule) {
  const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(At(iModule, 0));
  const auto* nt = static_cast<const IMAGE_NT_HEADERS64*>(At(iModule, dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.Size)
    return;
  struct Redirect {
    const char* Name;
    void* Hook;
  };
  const Redirect redirects[] = {{"malloc", reinterpret_cast<void*>(&HookMalloc)},
                                {"calloc", reinterpret_cast<void*>(&HookCalloc)},
                                {"realloc", reinterpret_cast<void*>(&HookRealloc)},
                                {"free", reinterpret_cast<void*>(&HookFree)}};
  for (const auto* descriptor =
           static_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(iModule, directory.VirtualAddress));
       descriptor->Name; ++descriptor) {
    if (_stricmp(static_cast<const char*>(At(iModule, descriptor->Name)), kCrtDll) != 0 ||
        !descriptor->OriginalFirstThunk)
      continue;
    const auto* names =
        static_cast<const IMAGE_THUNK_DATA64*>(At(iModule, descriptor->OriginalFirstThunk));
    auto* slots = const_cast<IMAGE_THUNK_DATA64*>(
        static_cast<const IMAGE_THUNK_DATA64*>(At(iModule, descriptor->FirstThunk)));
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal))
        continue;
      const char* name = reinterpret_cast<const char*>(
          static_cast<const IMAGE_IMPORT_BY_NAME*>(
              At(iModule, static_cast<DWORD>(names->u1.AddressOfData)))
              ->Name);
      for (const Redirect& redirect : redirects)
        if (std::strcmp(name, redirect.Name) == 0) {
          DWORD protection;
          VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                         &protection);
          slots->u1.Function = reinterpret_cast<ULONGLONG>(redirect.Hook);
          VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
  }
}

// Once, for every image loaded so far; the test programs load no DLL after start-up.
void Install() {
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  HMODULE crt = GetModuleHandleA(kCrtDll);
  gMalloc = reinterpret_cast<MallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "malloc")));
  gCalloc = reinterpret_cast<CallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "calloc")));
  gRealloc = reinterpret_cast<ReallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "realloc")));
  gFree = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(crt, "free")));
  if (!gMalloc || !gCalloc || !gRealloc || !gFree)
    std::abort();
  // The first exception of a process allocates the unwinder's and the C++ runtime's per-process
  // records, which are kept; on Linux they exist before main. Throw one before counting.
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  HMODULE modules[256];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes))
    std::abort();
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 256; ++i)
    if (modules[i] != crt)
      RedirectImports(modules[i]);
}

} // namespace

namespace zym_alloc {

void Start(int iFailAt) {
  Install();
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
