// The library as a module of the object model: its module object, its registration table,
// its marker function, its loader entry point and the meta-object creator of its interfaces.
#include "ZYMTarnelIfcExport.h"
#include "ZYMTarnelIfcInterfaces.h"
#include "ZYMTarnelIfcInternal.h"

#include "ZYMBaseUnknown.h"
#include "ZYMOmGuard.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// The registration table: a begin marker, one entry per interface in the (alphabetical) order
// of ZYM_TARNELIFC_INTERFACES, an end marker. The runtime walks it from marker to marker, so
// nothing may be placed between the sub-sections: every slot object is pointer-aligned (on x86-64
// the compiler would otherwise align the entry array to 16 or 32 bytes and pad before it; the
// aarch64 ABI keeps an array at its element's alignment, so there the attribute only states
// it), and the image gathers the sub-sections in name order into the read-only section "plxom".
// On ELF each entry gets one relative relocation (R_X86_64_RELATIVE, R_AARCH64_RELATIVE): the
// registration functions are hidden, so the link resolves them and no symbol is looked up.
// How each image format gets there: the PE linkers (MinGW's ld included) group "name$suffix"
// sections into "name" sorted by suffix and keep it read-only; the loader applies the
// entries' base relocations under a temporary protection change. ELF has no such grouping, so
// cmake/plxom.ld gathers them, and -z relro makes the section read-only after relocation.
#if defined(__clang__)
// The address sanitizer would put red zones between the slot objects: keep them adjacent.
#define ZYM_PLXOM_SLOT(sub)                                                                        \
  __attribute__((section("plxom$" sub), used, aligned(sizeof(void*)), no_sanitize("address")))
#else
#define ZYM_PLXOM_SLOT(sub) __attribute__((section("plxom$" sub), used, aligned(sizeof(void*))))
#endif

#define ZYM_DECLARE_LISTED_ENTRY(I) ZYM_DECLARE_REGISTRATION_ENTRY(I);
ZYM_TARNELIFC_INTERFACES(ZYM_DECLARE_LISTED_ENTRY)
#undef ZYM_DECLARE_LISTED_ENTRY

namespace {

ZYM_PLXOM_SLOT("a") const ZYMOMRegistrationEntry TableBegin = nullptr;

ZYM_PLXOM_SLOT("m")
const ZYMOMRegistrationEntry TableEntries[ZYM_TARNELIFC_INTERFACE_COUNT] = {
#define ZYM_TABLE_ENTRY(I) &ZYM_REGISTRATION_ENTRY(I),
    ZYM_TARNELIFC_INTERFACES(ZYM_TABLE_ENTRY)
#undef ZYM_TABLE_ENTRY
};

ZYM_PLXOM_SLOT("z") const ZYMOMRegistrationEntry TableEnd = nullptr;

} // namespace

// Built first at load; ZYMOMModule has no destructor, so nothing is registered for unload.
ZYMOMModule zym_tarnelifc::TheModule ZYM_INIT_ORDER(0)(ZYMOMModuleInfo{&TableBegin, &TableEnd});

ZYMMetaClass* zym_tarnelifc::CreateMetaObject(std::atomic<ZYMMetaClass*>& ioSlot, const IID& iIID,
                                              const char* iClassName) {
  plx::internal::om_guard guard;
  if (ZYMMetaClass* meta = ioSlot.load(std::memory_order_relaxed))
    return meta;
  ZYMMetaClass* base = ZYMBaseUnknown::MetaObject();
  ZYMMetaClass* meta = plx::internal::fct_InitMetaObjectItf(iIID, base, iClassName, kLibraryName);
  plx::internal::fct_InitMetaObjectItfEpilog(*meta, kLibraryName, iIID);
  ioSlot.store(meta, std::memory_order_release); // only once the epilog has completed it
  return meta;
}

/// The module marker: tells the host that this image is the ZYMTarnelIfc module.
extern "C" ZYM_TARNELIFC_API int QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc() {
  return 1;
}

#if defined(_WIN32)
// The library needs no thread notifications; it answers success to every notification.
extern "C" BOOL WINAPI DllMain(HINSTANCE iInstance, DWORD iReason, LPVOID) {
  if (iReason == DLL_PROCESS_ATTACH)
    DisableThreadLibraryCalls(iInstance);
  return TRUE;
}
#endif
