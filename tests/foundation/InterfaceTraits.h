// What a client expects of each interface of the library's list, and a small implementation of
// each for tests that need real objects.
#pragma once

#include "ZYMTarnelIfcInterfaces.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>

/// Per interface: its own operations, implemented to do nothing (no test calls them), and what
/// a client expects of the interface, written out independently of the library's sources: the
/// identifier's text, the number of its own operations, the first and the last of them.
/// Every interface of the list needs one; the typed tests name the one that is missing.
template <class I>
class Stub;

#define ZYM_INTERFACE_FACTS(I, guid, ops, first, last)                                             \
  static constexpr const char* Guid = guid;                                                        \
  static constexpr int OwnOperations = ops;                                                        \
  static constexpr auto First = &I::first;                                                         \
  static constexpr auto Last = &I::last

template <>
class Stub<ZYMIBasicTool> : public ZYMIBasicTool {
public:
  ZYM_INTERFACE_FACTS(ZYMIBasicTool, "{7C779326-6F50-11D2-ADEF-00805F9BA2F6}", 1, GetFeatureCount,
                      GetFeatureCount);
  int GetFeatureCount() const override { return 0; }
};
template <>
class Stub<ZYMIBodyRequest> : public ZYMIBodyRequest {
public:
  ZYM_INTERFACE_FACTS(ZYMIBodyRequest, "{EBF15E18-12A1-11D3-B666-006094EB7E43}", 2, SetRequestFlags,
                      GetResultBody);
  HRESULT SetRequestFlags(unsigned int) override { return E_NOTIMPL; }
  HRESULT GetResultBody(ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
};
template <>
class Stub<ZYMIMmiMechanicalFeature> : public ZYMIMmiMechanicalFeature {
public:
  ZYM_INTERFACE_FACTS(ZYMIMmiMechanicalFeature, "{BB7A133F-D4EB-45EF-97B3-622ACB629B9E}", 4,
                      GetFeatureName, IsUpToDate);
  const char* GetFeatureName() const override { return "stub"; }
  int GetFeatureId() const override { return 0; }
  HRESULT Update() override { return E_NOTIMPL; }
  int IsUpToDate() const override { return 1; }
};
template <>
class Stub<ZYMIMmiUseBodyContent> : public ZYMIMmiUseBodyContent {
public:
  ZYM_INTERFACE_FACTS(ZYMIMmiUseBodyContent, "{ED675DA0-FDDB-4105-A0A1-D769412FCF7F}", 1,
                      GetBodyFeatures, GetBodyFeatures);
  HRESULT GetBodyFeatures(ZYMListValZYMIMmiMechanicalFeature_var&) const override {
    return E_NOTIMPL;
  }
};
template <>
class Stub<ZYMIMmiUsePrtPart> : public ZYMIMmiUsePrtPart {
public:
  ZYM_INTERFACE_FACTS(ZYMIMmiUsePrtPart, "{FA608EB9-E0D1-4B95-BC16-2C6889C17171}", 12, GetPart,
                      IsUpToDate);
  HRESULT GetPart(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  const char* GetPartName() const override { return "stub"; }
  HRESULT GetMainBody(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  int GetBodyCount() const override { return 0; }
  HRESULT GetBody(int, ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  HRESULT GetAllFeatures(ZYMListValZYMIMmiMechanicalFeature_var&) const override {
    return E_NOTIMPL;
  }
  HRESULT GetCurrentFeature(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  HRESULT SetCurrentFeature(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  HRESULT GetCurrentTool(ZYMBaseUnknown_var&) const override { return E_NOTIMPL; }
  HRESULT SetCurrentTool(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  int IsUpToDate() const override { return 1; }
};
template <>
class Stub<ZYMIMmiViewServices> : public ZYMIMmiViewServices {
public:
  ZYM_INTERFACE_FACTS(ZYMIMmiViewServices, "{8E3FEBEE-C287-4D32-9C80-CD0AF05CE18D}", 1, Refresh,
                      Refresh);
  HRESULT Refresh(const ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
};
template <>
class Stub<ZYMIPartRequest> : public ZYMIPartRequest {
public:
  ZYM_INTERFACE_FACTS(ZYMIPartRequest, "{EF04261C-12A1-11D3-B666-006094EB7E43}", 6, SetRequestFlags,
                      GetSurfaceBodyCount);
  HRESULT SetRequestFlags(unsigned int) override { return E_NOTIMPL; }
  HRESULT GetMainBody(ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  int GetBodyCount() override { return 0; }
  HRESULT GetBody(int, ZYMBaseUnknown_var&) override { return E_NOTIMPL; }
  int GetSolidBodyCount() override { return 0; }
  int GetSurfaceBodyCount() override { return 0; }
};

#undef ZYM_INTERFACE_FACTS

namespace zym_interface_list {
// The list's interfaces as a tuple type, for the typed tests and for stepping from one
// interface to the next.
template <class Ignored, class... I>
struct Tail {
  using Tuple = std::tuple<I...>;
  using Types = ::testing::Types<I...>;
};
#define ZYM_LISTED_TYPE(I) , I
using List = Tail<void ZYM_TARNELIFC_INTERFACES(ZYM_LISTED_TYPE)>;
#undef ZYM_LISTED_TYPE

template <class I, class Tuple, std::size_t At = 0>
constexpr std::size_t IndexOf() {
  if constexpr (std::is_same_v<I, std::tuple_element_t<At, Tuple>>)
    return At;
  else
    return IndexOf<I, Tuple, At + 1>();
}

// The interface after I in the list; after the last, the first.
template <class I>
using NextOf =
    std::tuple_element_t<(IndexOf<I, List::Tuple>() + 1) % std::tuple_size_v<List::Tuple>,
                         List::Tuple>;
} // namespace zym_interface_list

/// Every interface of the list, in its order.
using AllInterfaces = zym_interface_list::List::Types;

/// Per interface of the list: its smart pointer, its identifier global, its class name, the
/// expectations of its Stub, and another interface that its objects do not answer (the next
/// one in the list, the last one's being the first).
template <class I>
struct InterfaceTraits;

#define ZYM_INTERFACE_TRAITS(I)                                                                    \
  template <>                                                                                      \
  struct InterfaceTraits<I> {                                                                      \
    using Var = I##_var;                                                                           \
    using Other = zym_interface_list::NextOf<I>;                                                   \
    static constexpr const char* Guid = Stub<I>::Guid;                                             \
    static constexpr const char* Name = #I;                                                        \
    static constexpr int OwnOperations = Stub<I>::OwnOperations;                                   \
    static IID& Identifier() { return IID_##I; }                                                   \
    static constexpr auto First = Stub<I>::First;                                                  \
    static constexpr auto Last = Stub<I>::Last;                                                    \
  };
ZYM_TARNELIFC_INTERFACES(ZYM_INTERFACE_TRAITS)
#undef ZYM_INTERFACE_TRAITS

/// Names the typed tests after the interface.
struct InterfaceName {
  // GoogleTest passes the type's index in the list; it is ignored because the interface names
  // already differ.
  template <class I>
  static std::string GetName(int) {
    return InterfaceTraits<I>::Name;
  }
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
