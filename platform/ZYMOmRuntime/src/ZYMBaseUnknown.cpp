// The root class and its smart pointer.
#include "ZYMBaseUnknown.h"
#include "ZYMMetaClass.h"
#include "ZYMOmGuard.h"
#include "ZYMOmRuntimeInternal.h"

#include <atomic>
#include <cstring>
#include <new>

// {3F2E8A10-5B7C-4D21-9E64-0C1A2B3D4E5F}
const IID CLSID_ZYMBaseUnknown = {
    0x3F2E8A10, 0x5B7C, 0x4D21, {0x9E, 0x64, 0x0C, 0x1A, 0x2B, 0x3D, 0x4E, 0x5F}};

#if !defined(_WIN32)
// {00000000-0000-0000-C000-000000000046}
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0, 0, 0, 0, 0, 0x46}};
#endif

namespace {

// The root meta-object, created on first use and never freed.
std::atomic<ZYMMetaClass*>& RootMetaSlot() {
  // Function-local, so a meta-object asked for during another source's static initialisation still
  // finds a built slot.
  static std::atomic<ZYMMetaClass*> slot{nullptr};
  return slot;
}

} // namespace

// A new object starts with one reference, its creator's, so the creator owes one Release and no
// AddRef.
ZYMBaseUnknown::ZYMBaseUnknown() : _RefCount(1), _State(ComponentStateCreated) {
  zym_runtime::ObjectBorn();
}

// The copy is a separate object with a single reference of its own; only the component state
// carries over from the source.
ZYMBaseUnknown::ZYMBaseUnknown(const ZYMBaseUnknown& iOther)
    : IDispatch(), _RefCount(1), _State(iOther._State) {
  zym_runtime::ObjectBorn();
}

// Leaves _RefCount alone: references belong to the holders of this object, not to the value being
// assigned.
ZYMBaseUnknown& ZYMBaseUnknown::operator=(const ZYMBaseUnknown& iOther) {
  _State = iOther._State;
  return *this;
}

ZYMBaseUnknown::~ZYMBaseUnknown() {
  zym_runtime::ObjectDied();
}

void* ZYMBaseUnknown::operator new(std::size_t iSize) {
  return ::operator new(iSize);
}

void ZYMBaseUnknown::operator delete(void* iStorage) {
  ::operator delete(iStorage);
}

// Success hands the caller a counted reference that it must release. An unknown identifier sets
// the output to null, so no stale pointer is left behind.
HRESULT ZYMBaseUnknown::QueryInterface(const IID& iIID, void** oObject) {
  if (!oObject)
    return E_POINTER;
  if (iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown) {
    AddRef();
    *oObject = static_cast<IUnknown*>(this);
    return S_OK;
  }
  *oObject = nullptr;
  return E_NOINTERFACE;
}

unsigned long ZYMBaseUnknown::AddRef() {
  return _RefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

unsigned long ZYMBaseUnknown::Release() {
  // acq_rel: the last release must see every write made through earlier references.
  unsigned long remaining = _RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // From two references, one call answers 1 and the next deletes the object and answers 0; the
  // answer is a local, so it survives the delete.
  if (remaining == 0)
    delete this;
  return remaining;
}

HRESULT ZYMBaseUnknown::GetTypeInfoCount(unsigned int* oCount) {
  if (!oCount)
    return E_POINTER;
  *oCount = 0;
  return S_OK;
}

HRESULT ZYMBaseUnknown::GetTypeInfo(unsigned int, unsigned long, ITypeInfo** oInfo) {
  if (oInfo)
    *oInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT ZYMBaseUnknown::GetIDsOfNames(const IID&, wchar_t**, unsigned int, unsigned long, long*) {
  return E_NOTIMPL;
}

HRESULT ZYMBaseUnknown::Invoke(long, const IID&, unsigned long, unsigned short, DISPPARAMS*,
                               VARIANT*, EXCEPINFO*, unsigned int*) {
  return E_NOTIMPL;
}

// Takes no reference, unlike the overload that fills an output pointer: the answer is this same
// object or null.
ZYMBaseUnknown* ZYMBaseUnknown::QueryInterface(const char* iClassName) const {
  return IsAKindOf(iClassName) ? const_cast<ZYMBaseUnknown*>(this) : nullptr;
}

ZYMMetaClass* ZYMBaseUnknown::GetMetaObject() const {
  return MetaObject();
}

const char* ZYMBaseUnknown::IsA() const {
  return GetMetaObject()->_ClassName;
}

// Walks from the object's own class along GetBase until a null base, comparing names as text. A
// class is therefore a kind of itself, and a null name matches nothing.
int ZYMBaseUnknown::IsAKindOf(const char* iClassName) const {
  if (!iClassName)
    return 0;
  for (const ZYMMetaClass* meta = GetMetaObject(); meta; meta = meta->GetBase())
    if (std::strcmp(meta->_ClassName, iClassName) == 0)
      return 1;
  return 0;
}

ZYMBaseUnknown* ZYMBaseUnknown::GetImpl(int) const {
  return const_cast<ZYMBaseUnknown*>(this);
}

int ZYMBaseUnknown::IsNull() const {
  return 0;
}

// Compares what GetImpl answers on both sides, so equality means identity and not equal content;
// null equals no object.
int ZYMBaseUnknown::IsEqual(const ZYMBaseUnknown* iOther) const {
  return iOther && iOther->GetImpl() == GetImpl();
}

// The state moves only when the object is in iFrom now; otherwise it stays unchanged and the call
// answers E_NOTIMPL.
HRESULT ZYMBaseUnknown::ChangeComponentState(ComponentState iFrom, ComponentState iTo,
                                             const ZYMSysChangeComponentStateContext*) {
  if (_State != iFrom)
    return E_NOTIMPL;
  _State = iTo;
  return S_OK;
}

ZYMMetaClass* ZYMBaseUnknown::MetaObject() {
  std::atomic<ZYMMetaClass*>& slot = RootMetaSlot();
  // Fast path without the lock. The acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the finished meta-object.
  if (ZYMMetaClass* meta = slot.load(std::memory_order_acquire))
    return meta;
  plx::internal::om_guard guard;
  // Another thread may have created the root while this one waited for the guard; without this
  // second look there would be two roots.
  if (ZYMMetaClass* meta = slot.load(std::memory_order_relaxed))
    return meta;
  ZYMMetaClass* meta = plx::internal::fct_InitMetaObjectItf(CLSID_ZYMBaseUnknown, nullptr,
                                                            "ZYMBaseUnknown", "ZYMOmRuntime");
  plx::internal::fct_InitMetaObjectItfEpilog(*meta, "ZYMOmRuntime", CLSID_ZYMBaseUnknown);
  // Published only after the epilog, so the lock-free path cannot hand out an incomplete
  // meta-object.
  slot.store(meta, std::memory_order_release);
  return meta;
}

ZYMBaseUnknown_var::ZYMBaseUnknown_var(const ZYMBaseUnknown_var& iOther) : _Ptr(iOther._Ptr) {
  // Comes before AddRef: a constructor that throws gets no destructor call, so a reference taken
  // earlier would never be released.
  zym_runtime::MayFail(ZYMOmRuntimeObserve::FaultPoint::SmartPointerCopy);
  if (_Ptr)
    _Ptr->AddRef();
}

ZYMBaseUnknown_var::~ZYMBaseUnknown_var() {
  if (_Ptr)
    _Ptr->Release();
}

ZYMBaseUnknown_var& ZYMBaseUnknown_var::operator=(const ZYMBaseUnknown_var& iOther) {
  zym_runtime::MayFail(ZYMOmRuntimeObserve::FaultPoint::SmartPointerCopy);
  // Take the new reference before giving up the old one: the two may be the same object.
  IUnknown* next = iOther._Ptr;
  if (next)
    next->AddRef();
  IUnknown* previous = _Ptr;
  _Ptr = next;
  if (previous)
    previous->Release();
  return *this;
}

void ZYMBaseUnknown_var::CastTo(IUnknown* iObject, const IID& iIID) {
  void* answer = nullptr;
  if (iObject)
    iObject->QueryInterface(iIID, &answer);
  IUnknown* previous = _Ptr;
  // Keeps the reference QueryInterface counted, hence no AddRef here. A null object or a refused
  // interface leaves the pointer null.
  _Ptr = static_cast<IUnknown*>(answer);
  if (previous)
    previous->Release();
}

bool ZYMBaseUnknown_var::equal_to(IUnknown* iLeft, IUnknown* iRight) {
  return iLeft == iRight;
}
