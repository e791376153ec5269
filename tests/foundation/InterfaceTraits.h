// What a client expects of each of the seven interfaces, and a small implementation of each
// for tests that need real objects.
#pragma once

#include "ZYMIBasicTool.h"
#include "ZYMIBodyRequest.h"
#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMIMmiUseBodyContent.h"
#include "ZYMIMmiUsePrtPart.h"
#include "ZYMIMmiViewServices.h"
#include "ZYMIPartRequest.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

/// Per interface: its smart pointer, its identifier global, the expected identifier text and
/// class name, its number of own operations, the first and last of them, and another
/// interface that its objects do not answer.
template <class I>
struct InterfaceTraits;

// Everything but the literals is built from the token I: for ZYMIBasicTool it pastes
// ZYMIBasicTool_var and IID_ZYMIBasicTool, so both must exist for an interface listed here.
// Identifier() returns the global itself by reference, not a copy. First and Last take their type
// from the member they point to, so an overloaded operation name would not compile. The final
// semicolon is left to each use.
#define ZYM_INTERFACE_TRAITS(I, guid, name, ops, first, last, other)                               \
  template <>                                                                                      \
  struct InterfaceTraits<I> {                                                                      \
    using Var = I##_var;                                                                           \
    using Other = other;                                                                           \
    static constexpr const char* Guid = guid;                                                      \
    static constexpr const char* Name = name;                                                      \
    static constexpr int OwnOperations = ops;                                                      \
    static IID& Identifier() { return IID_##I; }                                                   \
    static constexpr auto First = &I::first;                                                       \
    static constexpr auto Last = &I::last;                                                         \
  }

// A single operation is both first and last. The last argument forms a ring: each interface names
// the next one as Other, and ZYMIPartRequest names this one again, so none is ever paired with
// itself.
ZYM_INTERFACE_TRAITS(ZYMIBasicTool, "{7C779326-6F50-11D2-ADEF-00805F9BA2F6}", "ZYMIBasicTool", 1,
                     GetFeatureCount, GetFeatureCount, ZYMIBodyRequest);
ZYM_INTERFACE_TRAITS(ZYMIBodyRequest, "{EBF15E18-12A1-11D3-B666-006094EB7E43}", "ZYMIBodyRequest",
                     2, SetRequestFlags, GetResultBody, ZYMIMmiMechanicalFeature);
ZYM_INTERFACE_TRAITS(ZYMIMmiMechanicalFeature, "{BB7A133F-D4EB-45EF-97B3-622ACB629B9E}",
                     "ZYMIMmiMechanicalFeature", 4, GetFeatureName, IsUpToDate,
                     ZYMIMmiUseBodyContent);
ZYM_INTERFACE_TRAITS(ZYMIMmiUseBodyContent, "{ED675DA0-FDDB-4105-A0A1-D769412FCF7F}",
                     "ZYMIMmiUseBodyContent", 1, GetBodyFeatures, GetBodyFeatures,
                     ZYMIMmiUsePrtPart);
// The count is a literal that nothing here computes. It matches the twelve overrides in the Stub
// below, from GetPart to IsUpToDate, and must change together with them.
ZYM_INTERFACE_TRAITS(ZYMIMmiUsePrtPart, "{FA608EB9-E0D1-4B95-BC16-2C6889C17171}",
                     "ZYMIMmiUsePrtPart", 12, GetPart, IsUpToDate, ZYMIMmiViewServices);
ZYM_INTERFACE_TRAITS(ZYMIMmiViewServices, "{8E3FEBEE-C287-4D32-9C80-CD0AF05CE18D}",
                     "ZYMIMmiViewServices", 1, Refresh, Refresh, ZYMIPartRequest);
ZYM_INTERFACE_TRAITS(ZYMIPartRequest, "{EF04261C-12A1-11D3-B666-006094EB7E43}", "ZYMIPartRequest",
                     6, SetRequestFlags, GetSurfaceBodyCount, ZYMIBasicTool);

#undef ZYM_INTERFACE_TRAITS

using AllInterfaces = ::testing::Types<ZYMIBasicTool, ZYMIBodyRequest, ZYMIMmiMechanicalFeature,
                                       ZYMIMmiUseBodyContent, ZYMIMmiUsePrtPart,
                                       ZYMIMmiViewServices, ZYMIPartRequest>;

/// Names the typed tests after the interface.
struct InterfaceName {
  // GoogleTest passes the type's index in the list; it is ignored because the interface names
  // already differ.
  template <class I>
  static std::string GetName(int) {
    return InterfaceTraits<I>::Name;
  }
};

/// Implementations of each interface's own operations, which no test calls.
template <class I>
class Stub;

// Stub has no general definition, so an interface without its own specialization fails to compile.
// The override on each operation does the same when a signature in the interface changes.
template <>
class Stub<ZYMIBasicTool> : public ZYMIBasicTool {
public:
  int GetFeatureCount() const override { return 0; }
};
template <>
class Stub<ZYMIBodyRequest> : public ZYMIBodyRequest {
public:
  HRESULT SetRequestFlags(unsigned int) override { return E_NOTIMPL; }
  // The output argument is left untouched, so a caller still holds whatever it passed in.
  HRESULT GetResultBody(ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
};
template <>
class Stub<ZYMIMmiMechanicalFeature> : public ZYMIMmiMechanicalFeature {
public:
  // A literal outlives the object, so the returned pointer stays valid after the stub is
  // destroyed.
  const char* GetFeatureName() const override { return "stub"; }
  int GetFeatureId() const override { return 0; }
  HRESULT Update() override { return E_NOTIMPL; }
  // A constant, independent of Update, which fails and changes nothing.
  int IsUpToDate() const override { return 1; }
};
template <>
class Stub<ZYMIMmiUseBodyContent> : public ZYMIMmiUseBodyContent {
public:
  HRESULT GetBodyFeatures(ZYMListValZYMIMmiMechanicalFeature_var&) const override {
    return E_NOTIMPL;
  }
};
template <>
class Stub<ZYMIMmiUsePrtPart> : public ZYMIMmiUsePrtPart {
public:
  HRESULT GetPart(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  const char* GetPartName() const override { return "stub"; }
  HRESULT GetMainBody(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  // Agrees with GetBody, which fails for every index: a loop over the count runs zero times.
  int GetBodyCount() const override { return 0; }
  HRESULT GetBody(int, ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  HRESULT GetAllFeatures(ZYMListValZYMIMmiMechanicalFeature_var&) const override {
    return E_NOTIMPL;
  }
  HRESULT GetCurrentFeature(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  // Neither setter keeps its argument, so the stub holds no extra reference to it.
  HRESULT SetCurrentFeature(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  HRESULT GetCurrentTool(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  HRESULT SetCurrentTool(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  int IsUpToDate() const override { return 1; }
};
template <>
class Stub<ZYMIMmiViewServices> : public ZYMIMmiViewServices {
public:
  HRESULT Refresh(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
};
template <>
class Stub<ZYMIPartRequest> : public ZYMIPartRequest {
public:
  HRESULT SetRequestFlags(unsigned int) override { return E_NOTIMPL; }
  // Not const here, unlike the same operation of ZYMIMmiUsePrtPart; the qualifier must match the
  // interface for override to compile.
  HRESULT GetMainBody(ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  int GetBodyCount() override { return 0; }
  HRESULT GetBody(int, ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  int GetSolidBodyCount() override { return 0; }
  int GetSurfaceBodyCount() override { return 0; }
};

/// An object of interface I that answers I's identifier with itself and one reference, and
/// leaves every other question to ZYMBaseUnknown. It counts the questions it is asked.
/// `Flavor` makes distinct classes of one interface, for assignments between them.
template <class I, int Flavor = 0>
class TestObject final : public Stub<I> {
public:
  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    // Counted before any check, so null, refused and forwarded questions count too.
    ++Queries;
    // Testing oObject first keeps the write below from going through null; a null output is left
    // to the base class.
    if (oObject && iIID == InterfaceTraits<I>::Identifier()) {
      this->AddRef();
      *oObject = static_cast<IUnknown*>(static_cast<I*>(this));
      return S_OK;
    }
    // The qualified name calls the base version directly; a plain virtual call would come back
    // here without end. A TestObject of ZYMIBasicTool asked for IID_ZYMIBodyRequest takes this
    // path.
    return ZYMBaseUnknown::QueryInterface(iIID, oObject);
  }

  /// As an interface pointer that the smart pointers take.
  IUnknown* AsUnknown() { return static_cast<IUnknown*>(static_cast<I*>(this)); }

  // Public so that tests can read it directly. It is not atomic, so questions must come from one
  // thread at a time.
  int Queries = 0;
};
