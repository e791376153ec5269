/// @file
/// The component-object-model declarations the object model is built on. Windows supplies them;
/// elsewhere the runtime declares the same shapes, slot for slot.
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

/// The calling convention of the component-object-model slots: the platform's standard one on
/// Windows, the default one elsewhere.
#define ZYM_STDCALL

/// A 16-byte globally unique identifier in the standard in-memory layout.
struct GUID {
  unsigned int Data1;   ///< first 8 hexadecimal digits of the registry form
  unsigned short Data2; ///< next 4
  unsigned short Data3; ///< next 4
  /// last 16, two per byte. Unsigned on every target: plain char is signed on x86-64 and
  /// unsigned on aarch64, and a signed byte of 0x80 or more would widen to FFFFFFxx when printed
  /// or compared.
  unsigned char Data4[8];
};
/// An interface identifier.
typedef GUID IID;
/// A class identifier.
typedef GUID CLSID;
/// A status: S_OK (0) for success, negative for failure. Declared as on Windows but LP64 here:
/// HRESULT and the reference counts are 64 bits wide on Linux, 32 on Windows. Nothing may store
/// them in a fixed-size field.
typedef long HRESULT;

/// True when the two identifiers are equal byte for byte.
inline bool operator==(const GUID& iLeft, const GUID& iRight) {
  return std::memcmp(&iLeft, &iRight, sizeof(GUID)) == 0;
}
/// True when the two identifiers differ.
inline bool operator!=(const GUID& iLeft, const GUID& iRight) {
  return !(iLeft == iRight);
}

#define S_OK 0L                                         ///< Success.
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002L) ///< The object lacks the interface.
#define E_NOTIMPL static_cast<HRESULT>(0x80004001L)     ///< The operation is not implemented.
#define E_POINTER static_cast<HRESULT>(0x80004003L)     ///< A required pointer was null.

// Automation records: the object model passes them through and never looks inside.
struct ITypeInfo;
/// Arguments of an automation call (passed through, never read).
struct DISPPARAMS {
  void* rgvarg;            ///< the arguments
  long* rgdispidNamedArgs; ///< identifiers of the named arguments
  unsigned int cArgs;      ///< number of arguments
  unsigned int cNamedArgs; ///< number of named arguments
};
/// A value of an automation call (passed through, never read).
struct VARIANT {
  unsigned short vt;           ///< the value's type tag
  unsigned short wReserved[3]; ///< reserved
  unsigned long long value[2]; ///< the value's bits
};
/// An error of an automation call (passed through, never read).
struct EXCEPINFO {
  unsigned short wCode;        ///< error code
  unsigned short wReserved;    ///< reserved
  wchar_t* bstrSource;         ///< source of the error
  wchar_t* bstrDescription;    ///< its description
  wchar_t* bstrHelpFile;       ///< help file
  unsigned long dwHelpContext; ///< help context
  void* pvReserved;            ///< reserved
  void* pfnDeferredFillIn;     ///< deferred fill-in function
  long scode;                  ///< status code
};

/// Slots 1 to 3 of every object's virtual table: identity, interfaces and reference counting.
/// Its identifier is #IID_IUnknown.
struct IUnknown {
  /// Sets `*oObject` to the object's interface pointer for `iIID` with one more reference and
  /// answers S_OK; or sets it to null and answers E_NOINTERFACE (E_POINTER for a null oObject).
  virtual HRESULT QueryInterface(const IID& iIID, void** oObject) = 0;
  /// Adds one reference; answers the new count.
  virtual unsigned long AddRef() = 0;
  /// Gives back one reference; answers the count left. The object dies at 0.
  virtual unsigned long Release() = 0;

protected:
  ~IUnknown() = default;
};

/// Slots 4 to 7: automation, which the object model does not use.
struct IDispatch : IUnknown {
  /// Number of type descriptions the object publishes.
  virtual HRESULT GetTypeInfoCount(unsigned int* oCount) = 0;
  /// A type description.
  virtual HRESULT GetTypeInfo(unsigned int iIndex, unsigned long iLocale, ITypeInfo** oInfo) = 0;
  /// Identifiers of named members.
  virtual HRESULT GetIDsOfNames(const IID& iIID, wchar_t** iNames, unsigned int iCount,
                                unsigned long iLocale, long* oIds) = 0;
  /// Calls a member by identifier.
  virtual HRESULT Invoke(long iId, const IID& iIID, unsigned long iLocale, unsigned short iFlags,
                         DISPPARAMS* ioParams, VARIANT* oResult, EXCEPINFO* oException,
                         unsigned int* oArgError) = 0;

protected:
  ~IDispatch() = default;
};

/// The identifier every object answers with its IUnknown pointer.
extern ZYM_OMRUNTIME_API const IID IID_IUnknown;

#endif
