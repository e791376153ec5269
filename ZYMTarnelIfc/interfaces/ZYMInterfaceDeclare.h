/// @file
/// The declaration pattern shared by every interface of the library.
#pragma once

#include "ZYMTarnelIfcExport.h"

#include "ZYMBaseUnknown.h"

class ZYMMetaClass;

/// Members of interface `I`, placed first in its class body. An interface derives from
/// ZYMBaseUnknown alone, adds no data and overrides only the destructor; its own operations
/// follow, all pure virtual.
#define ZYM_DECLARE_INTERFACE(I)                                                                   \
public:                                                                                            \
  /** The interface identifier IID_##I. Creates nothing. */                                        \
  static const IID& ClassId();                                                                     \
  /** The class name that the meta-object records; creates the meta-object if needed. */           \
  static const char* ClassName();                                                                  \
  /** The interface's meta-object, created once on first use. */                                   \
  static ZYMMetaClass* MetaObject();                                                               \
  I();                                                                                             \
  /** Copies only what ZYMBaseUnknown copies; the source is unchanged. */                          \
  I(const I& iOther);                                                                              \
  /** The same as the copy: the source is unchanged. */                                            \
  I(I&& iOther);                                                                                   \
  /** ZYMBaseUnknown's assignment; the target keeps its own virtual table. */                      \
  I& operator=(const I& iOther);                                                                   \
  /** The same as the copy assignment. */                                                          \
  I& operator=(I&& iOther);                                                                        \
  ~I() override;

/// The identifier of interface `I` and its smart pointer `I_var`: exactly one interface
/// pointer, which holds one reference to what it points at. Construction from an object
/// starts empty and casts the object to `I` through its QueryInterface.
#define ZYM_DECLARE_INTERFACE_GLOBALS(I)                                                           \
  extern ZYM_TARNELIFC_API IID IID_##I;                                                            \
  class ZYM_TARNELIFC_API I##_var : public ZYMBaseUnknown_var {                                    \
  public:                                                                                          \
    I##_var() noexcept = default;                                                                  \
    /** Holds what `iObject` answers for IID_##I, or nothing. */                                   \
    I##_var(IUnknown* iObject) { __CastTo(iObject); }                                              \
    /** Casts the object that another smart pointer holds. */                                      \
    I##_var(const ZYMBaseUnknown_var& iOther) { __CastTo(iOther.GetIUnknown()); }                  \
    I##_var(const I##_var& iOther) = default;                                                      \
    I##_var(I##_var&& ioOther) noexcept = default;                                                 \
    I##_var& operator=(const I##_var& iOther) = default;                                           \
    I##_var& operator=(I##_var&& ioOther) noexcept = default;                                      \
    /** Releases what it held and casts `iObject`. */                                              \
    I##_var& operator=(IUnknown* iObject) {                                                        \
      __CastTo(iObject);                                                                           \
      return *this;                                                                                \
    }                                                                                              \
    I* operator->() const noexcept { return As<I>(); }                                             \
    I& operator*() const noexcept { return *As<I>(); }                                             \
    /** The held interface, without a reference; null when empty. */                               \
    I* Get() const noexcept { return As<I>(); }                                                    \
                                                                                                   \
  private:                                                                                         \
    void __CastTo(IUnknown* iObject);                                                              \
  };                                                                                               \
  static_assert(sizeof(I##_var) == sizeof(void*), "a smart pointer is one interface pointer");     \
  static_assert(sizeof(I) == sizeof(ZYMBaseUnknown), "an interface adds no data")
