// What the library's sources share: the module object, meta-object creation and the
// definition pattern of an interface.
#pragma once

#include "ZYMFillDictionary.h"
#include "ZYMMetaClass.h"
#include "ZYMOMModule.h"

#include <atomic>

// Static initialisation order inside the image: the module object first, then the keys in
// their table order, whichever source defines them.
#define ZYM_INIT_ORDER(n) __attribute__((init_priority(1000 + (n))))

namespace zym_tarnelifc {

/// The library's module object, built before anything else at load and never destroyed.
extern ZYMOMModule TheModule;

/// The library name under which every meta-object of the library is created.
constexpr const char kLibraryName[] = "ZYMTarnelIfc";

/// Creates the meta-object of an interface under the object-model lock unless another thread
/// did first; answers the slot's content. The slot is published only once complete.
ZYMMetaClass* CreateMetaObject(std::atomic<ZYMMetaClass*>& ioSlot, const IID& iIID,
                               const char* iClassName);

/// The meta-object in `ioSlot`, created on first use; lock-free once it exists.
inline ZYMMetaClass* MetaObjectOf(std::atomic<ZYMMetaClass*>& ioSlot, const IID& iIID,
                                  const char* iClassName) {
  if (ZYMMetaClass* meta = ioSlot.load(std::memory_order_acquire))
    return meta;
  return CreateMetaObject(ioSlot, iIID, iClassName);
}

} // namespace zym_tarnelifc

/// The registration entry of interface `I`, reached only through the registration table
/// (ZYMTarnelIfcModule.cpp declares one per interface of the list).
#define ZYM_REGISTRATION_ENTRY(I) zym_tarnelifc_Register_##I

#define ZYM_DECLARE_REGISTRATION_ENTRY(I) ZYMOMModule* ZYM_REGISTRATION_ENTRY(I)()

/// Everything the library defines for interface `I` with identifier
/// {d1-d2-d3-b0b1-b2b3b4b5b6b7}: the identifier, the meta-object slot, the identity members,
/// the members every implementation inherits, the smart pointer's cast and the registration
/// entry.
#define ZYM_IMPLEMENT_INTERFACE(I, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                     \
  IID IID_##I = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};                                    \
  namespace {                                                                                      \
  std::atomic<ZYMMetaClass*> I##_MetaObjectSlot{nullptr}; /* set once, never cleared */            \
  }                                                                                                \
  const IID& I::ClassId() {                                                                        \
    return IID_##I;                                                                                \
  }                                                                                                \
  ZYMMetaClass* I::MetaObject() {                                                                  \
    return zym_tarnelifc::MetaObjectOf(I##_MetaObjectSlot, IID_##I, #I);                           \
  }                                                                                                \
  const char* I::ClassName() {                                                                     \
    return MetaObject()->_ClassName;                                                               \
  }                                                                                                \
  I::I() : ZYMBaseUnknown() {}                                                                     \
  I::I(const I& iOther) : ZYMBaseUnknown(iOther) {}                                                \
  I::I(I&& iOther) : ZYMBaseUnknown(iOther) {}                                                     \
  I& I::operator=(const I& iOther) {                                                               \
    ZYMBaseUnknown::operator=(iOther);                                                             \
    return *this;                                                                                  \
  }                                                                                                \
  I& I::operator=(I&& iOther) {                                                                    \
    ZYMBaseUnknown::operator=(iOther);                                                             \
    return *this;                                                                                  \
  }                                                                                                \
  I::~I() {}                                                                                       \
  void I##_var::__CastTo(IUnknown* iObject) {                                                      \
    CastTo(iObject, IID_##I);                                                                      \
  }                                                                                                \
  ZYM_DECLARE_REGISTRATION_ENTRY(I) {                                                              \
    ZYMFillDictionary::Register(IID_##I, I::MetaObject());                                         \
    return &zym_tarnelifc::TheModule;                                                              \
  }
