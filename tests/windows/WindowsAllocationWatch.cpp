// The allocation watch on Windows. A Windows program cannot replace the C library's malloc for
// the DLLs it loads, so the watch redirects every loaded image's import of malloc, calloc,
// realloc and free from the C runtime DLL (its import address table entries) to counting
// functions that forward to the originals. operator new in libstdc++ reaches malloc the same
// way. Records live in fixed arrays: the hooks must not allocate.
#include "ZYMAllocationHooks.h"

#include <windows.h>

#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char kCrtDll[] = "msvcrt.dll";

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
MallocFn gMalloc;
CallocFn gCalloc;
ReallocFn gRealloc;
FreeFn gFree;

// The C runtime DLL's own functions, found once by Prepare.
struct CrtHeap {
  static void* Malloc(size_t iBytes) { return gMalloc(iBytes); }
  static void* Calloc(size_t iCount, size_t iBytes) { return gCalloc(iCount, iBytes); }
  static void* Realloc(void* iBlock, size_t iBytes) { return gRealloc(iBlock, iBytes); }
  static void Free(void* iBlock) { gFree(iBlock); }
};

using Hooks = zym_alloc::detail::Hooks<CrtHeap>;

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
  const Redirect redirects[] = {{"malloc", reinterpret_cast<void*>(&Hooks::Malloc)},
                                {"calloc", reinterpret_cast<void*>(&Hooks::Calloc)},
                                {"realloc", reinterpret_cast<void*>(&Hooks::Realloc)},
                                {"free", reinterpret_cast<void*>(&Hooks::Free)}};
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

void zym_alloc::detail::Prepare() {
  Install();
}
