// The component-object-model declarations the object model is built on. Windows supplies them;
// elsewhere the runtime declares the same shapes, slot for slot.
#pragma once

#include "ZYMOmRuntimeExport.h"

#include <cstring>

#if defined(_WIN32)

#include <oaidl.h>
#include <unknwn.h>

#define ZYM_STDCALL STDMETHODCALLTYPE

// Windows is LLP64: long, and with it HRESULT and the reference counts (ULONG), is 32 bits wide.
// IID_IUnknown comes from the system's uuid library.
static_assert(sizeof(long) == 4 && sizeof(HRESULT) == 4, "HRESULT is a 32-bit LONG on Windows");

#else

#define ZYM_STDCALL

/// A 16-byte globally unique identifier in the standard in-memory layout.
struct GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  // Unsigned on every target: plain char is signed on x86-64 and unsigned on aarch64, and a
  // signed byte of 0x80 or more would widen to FFFFFFxx when printed or compared.
  unsigned char Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
// Declared as on Windows but LP64 here: HRESULT and the reference counts are 64 bits wide on
// Linux, 32 on Windows. Nothing may store them in a fixed-size field.
typedef long HRESULT;

inline bool operator==(const GUID& iLeft, const GUID& iRight) {
  return std::memcmp(&iLeft, &iRight, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& iLeft, const GUID& iRight) {
  return !(iLeft == iRight);
}

#define S_OK 0L
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001L)
#define E_POINTER static_cast<HRESULT>(0x80004003L)

/// Opaque automation records; the object model passes them through and never looks inside.
struct ITypeInfo;
struct DISPPARAMS {
  void* rgvarg;
  long* rgdispidNamedArgs;
  unsigned int cArgs;
  unsigned int cNamedArgs;
};
struct VARIANT {
  unsigned short vt;
  unsigned short wReserved[3];
  unsigned long long value[2];
};
struct EXCEPINFO {
  unsigned short wCode;
  unsigned short wReserved;
  wchar_t* bstrSource;
  wchar_t* bstrDescription;
  wchar_t* bstrHelpFile;
  unsigned long dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  long scode;
};

/// Slots 1 to 3 of every object's virtual table.
struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iIID, void** oObject) = 0;
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

protected:
  ~IUnknown() = default;
};

/// Slots 4 to 7.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(unsigned int* oCount) = 0;
  virtual HRESULT GetTypeInfo(unsigned int iIndex, unsigned long iLocale, ITypeInfo** oInfo) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iIID, wchar_t** iNames, unsigned int iCount,
                                unsigned long iLocale, long* oIds) = 0;
  virtual HRESULT Invoke(long iId, const IID& iIID, unsigned long iLocale, unsigned short iFlags,
                         DISPPARAMS* ioParams, VARIANT* oResult, EXCEPINFO* oException,
                         unsigned int* oArgError) = 0;

protected:
  ~IDispatch() = default;
};

extern ZYM_OMRUNTIME_API const IID IID_IUnknown;

#endif
