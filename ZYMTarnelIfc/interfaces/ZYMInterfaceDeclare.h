/// @file
/// The declaration pattern shared by every interface of the library.
#pragma once

#include "ZYMTarnelIfcExport.h"

#include "ZYMBaseUnknown.h"

class ZYMMetaClass;

/// Members of interface `I`, placed first in its class body. An interface derives from
/// ZYMBaseUnknown alone, adds no data and overrides only the destructor; its own operations
/// follow, all pure virtual. The library defines these members; an implementation inherits
/// them and never declares them again.
#define ZYM_DECLARE_INTERFACE(I)                                                                   \
public:                                                                                            \
  /** The identifier of the interface, IID_##I##; creates nothing. */                              \
  static const IID& ClassId();                                                                     \
  /** The class name that the meta-object records; creates the meta-object if needed. */           \
  static const char* ClassName();                                                                  \
  /** The interface's meta-object, created once on first use. */                                   \
  static ZYMMetaClass* MetaObject();                                                               \
  /** A new object with one reference, its creator's (see ZYMBaseUnknown). */                      \
  I();                                                                                             \
  /** Copies only what ZYMBaseUnknown copies; the source is unchanged. */                          \
  I(const I& iOther);                                                                              \
  /** The same as the copy: the source is unchanged. */                                            \
  I(I&& iOther);                                                                                   \
  /** ZYMBaseUnknown's assignment; the target keeps its own virtual table. */                      \
  I& operator=(const I& iOther);                                                                   \
  /** The same as the copy assignment. */                                                          \
  I& operator=(I&& iOther);                                                                        \
  /** Destroyed by the last Release. */                                                            \
  ~I() override;

/// The identifier of interface `I` and its smart pointer `I_var`, placed after the class.
/// The smart pointer holds exactly one interface pointer and one reference to what it points
/// at; built or assigned from an object, it asks the object for IID_I and stays empty when the
/// object refuses. The library defines IID_I and the cast.
#define ZYM_DECLARE_INTERFACE_GLOBALS(I)                                                           \
  /** The identifier of I##: what QueryInterface is asked for to reach it. */                      \
  extern ZYM_TARNELIFC_API IID IID_##I;                                                            \
  /** The smart pointer on I##: one interface pointer, holding one reference. */                   \
  /** Built from an object, it asks the object for I through QueryInterface, or stays empty. */    \
  class ZYM_TARNELIFC_API I##_var : public ZYMBaseUnknown_var {                                    \
  public:                                                                                          \
    /** Empty. */                                                                                  \
    I##_var() noexcept = default;                                                                  \
    /** Holds what `iObject` answers for IID_##I##, or nothing. */                                 \
    I##_var(IUnknown* iObject) { __CastTo(iObject); }                                              \
    /** Casts the object that another smart pointer holds. */                                      \
    I##_var(const ZYMBaseUnknown_var& iOther) { __CastTo(iOther.GetIUnknown()); }                  \
    /** Holds the same pointer with one more reference. */                                         \
    I##_var(const I##_var& iOther) = default;                                                      \
    /** Takes the pointer without a reference call; the source becomes empty. */                   \
    I##_var(I##_var&& ioOther) noexcept = default;                                                 \
    /** Holds the pointer of the source with a reference of its own; the old one is released. */   \
    I##_var& operator=(const I##_var& iOther) = default;                                           \
    /** Takes the pointer of the source; the old one is released, the source becomes empty. */     \
    I##_var& operator=(I##_var&& ioOther) noexcept = default;                                      \
    /** Releases what it held and casts `iObject`. */                                              \
    I##_var& operator=(IUnknown* iObject) {                                                        \
      __CastTo(iObject);                                                                           \
      return *this;                                                                                \
    }                                                                                              \
    /** The held interface; the smart pointer must not be empty. */                                \
    I* operator->() const noexcept { return As<I>(); }                                             \
    /** The held interface; the smart pointer must not be empty. */                                \
    I& operator*() const noexcept { return *As<I>(); }                                             \
    /** The held interface, without a reference; null when empty. */                               \
    I* Get() const noexcept { return As<I>(); }                                                    \
                                                                                                   \
  private:                                                                                         \
    void __CastTo(IUnknown* iObject);                                                              \
  };                                                                                               \
  static_assert(sizeof(I##_var) == sizeof(void*), "a smart pointer is one interface pointer");     \
  static_assert(sizeof(I) == sizeof(ZYMBaseUnknown), "an interface adds no data")
