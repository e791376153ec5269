/// @file
/// The object model's root class and its reference-counting smart pointer.
#pragma once

#include "ZYMComTypes.h"
#include "ZYMOmRuntimeExport.h"

#include <atomic>
#include <cstddef>

class ZYMMetaClass;
class ZYMSysChangeComponentStateContext;

/// Identifier under which every object answers with its implementation identity.
extern ZYM_OMRUNTIME_API const IID CLSID_ZYMBaseUnknown;

/// Root of every object of the object model.
///
/// The virtual table holds, in this order: the three IUnknown and four IDispatch slots, then
/// QueryInterface(const char*), the destructor, GetMetaObject, IsA, IsAKindOf, GetImpl, IsNull,
/// IsEqual and ChangeComponentState. Modules compiled against this header rely on that order.
/// The virtual destructor takes two slots (complete and deleting object) under the Itanium C++
/// ABI, which GCC and Clang follow on Linux and MinGW-w64 follows on Windows as well.
class ZYM_OMRUNTIME_API ZYMBaseUnknown : public IDispatch {
public:
  /// Life-cycle states of a component.
  enum ComponentState {
    ComponentStateCreated = 0,  ///< built, not yet active
    ComponentStateActive = 1,   ///< in use
    ComponentStateInactive = 2, ///< set aside
    ComponentStateDeleted = 3   ///< deleted, awaiting its last release
  };

  /// A new object holds one reference, its creator's.
  ZYMBaseUnknown();
  /// A copy is a new object: one reference, the source's component state.
  ZYMBaseUnknown(const ZYMBaseUnknown& iOther);
  /// Copies the component state; the reference count stays the target's own.
  ZYMBaseUnknown& operator=(const ZYMBaseUnknown& iOther);

  /// Answers CLSID_ZYMBaseUnknown and IID_IUnknown with this object plus one reference;
  /// anything else with null and E_NOINTERFACE.
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override;
  /// Adds one reference; answers the new count.
  unsigned long ZYM_STDCALL AddRef() override;
  /// Gives back one reference and answers the count left; destroys the object at 0.
  unsigned long ZYM_STDCALL Release() override;
  /// Automation: sets `*oCount` to 0, the object model publishes no type information.
  HRESULT ZYM_STDCALL GetTypeInfoCount(unsigned int* oCount) override;
  /// Automation: not implemented (E_NOTIMPL); `*oInfo` is set to null.
  HRESULT ZYM_STDCALL GetTypeInfo(unsigned int iIndex, unsigned long iLocale,
                                  ITypeInfo** oInfo) override;
  /// Automation: not implemented (E_NOTIMPL).
  HRESULT ZYM_STDCALL GetIDsOfNames(const IID& iIID, wchar_t** iNames, unsigned int iCount,
                                    unsigned long iLocale, long* oIds) override;
  /// Automation: not implemented (E_NOTIMPL).
  HRESULT ZYM_STDCALL Invoke(long iId, const IID& iIID, unsigned long iLocale,
                             unsigned short iFlags, DISPPARAMS* ioParams, VARIANT* oResult,
                             EXCEPINFO* oException, unsigned int* oArgError) override;

  /// This object when it is a kind of the named class, else null; adds no reference.
  virtual ZYMBaseUnknown* QueryInterface(const char* iClassName) const;
  /// Destroyed by the last Release, never deleted directly while references remain.
  virtual ~ZYMBaseUnknown();
  /// The meta-object of the object's class.
  virtual ZYMMetaClass* GetMetaObject() const;
  /// The class name the meta-object records.
  virtual const char* IsA() const;
  /// 1 when the object's class or one of its bases has that name.
  virtual int IsAKindOf(const char* iClassName) const;
  /// The implementation behind this object; the root is its own implementation.
  virtual ZYMBaseUnknown* GetImpl(int iFlag = 0) const;
  /// 1 for a null object; the root is never null.
  virtual int IsNull() const;
  /// 1 when `iOther` has the same implementation: compares the two GetImpl answers. An object
  /// reached through several interfaces overrides GetImpl so that every part answers alike.
  virtual int IsEqual(const ZYMBaseUnknown* iOther) const;
  /// Moves the component from `iFrom` to `iTo`; fails when it is not in `iFrom`.
  virtual HRESULT ChangeComponentState(ComponentState iFrom, ComponentState iTo,
                                       const ZYMSysChangeComponentStateContext* iContext);

  /// The root class's meta-object.
  static ZYMMetaClass* MetaObject();
  /// Storage of objects of the object model, paired with the class-specific delete below.
  static void* operator new(std::size_t iSize);
  /// Frees storage of objects of the object model; no array form is declared.
  static void operator delete(void* iStorage);

  /// The component state (diagnostics).
  ComponentState GetComponentState() const { return _State; }
  /// The current reference count (diagnostics; racy by nature).
  unsigned long GetRefCount() const { return _RefCount.load(std::memory_order_relaxed); }

private:
  std::atomic<unsigned long> _RefCount; // references held; the object dies when it reaches 0
  ComponentState _State;                // copied by assignment, unlike the count
};

/// A smart pointer that owns one reference to the object it holds.
///
/// Invariant: it is exactly one interface pointer; null (all-zero bits) is empty; a non-null
/// `_Ptr` owns one reference. Containers may therefore move it as plain bits.
class ZYM_OMRUNTIME_API ZYMBaseUnknown_var {
public:
  /// Empty.
  ZYMBaseUnknown_var() noexcept : _Ptr(nullptr) {}
  /// Holds the same object with one more reference.
  ZYMBaseUnknown_var(const ZYMBaseUnknown_var& iOther);
  /// Takes the source's object without a reference call; the source becomes empty.
  ZYMBaseUnknown_var(ZYMBaseUnknown_var&& ioOther) noexcept : _Ptr(ioOther._Ptr) {
    ioOther._Ptr = nullptr;
  }
  /// Releases the held object, if any.
  ~ZYMBaseUnknown_var();

  /// Holds the source's object with a reference of its own; the previous one is released.
  ZYMBaseUnknown_var& operator=(const ZYMBaseUnknown_var& iOther);
  /// Takes the source's object without a reference call; the source becomes empty.
  ZYMBaseUnknown_var& operator=(ZYMBaseUnknown_var&& ioOther) noexcept {
    if (this != &ioOther) {
      IUnknown* previous = _Ptr;
      _Ptr = ioOther._Ptr;
      ioOther._Ptr = nullptr;
      if (previous)
        previous->Release();
    }
    return *this;
  }

  /// Holds what `iObject` answers for `iIID` (one reference); a null object or a refused
  /// query leaves it empty. The previous object is released.
  void CastTo(IUnknown* iObject, const IID& iIID);

  /// True when the two held pointers are equal.
  static bool equal_to(IUnknown* iLeft, IUnknown* iRight);

  /// The held pointer, without a reference.
  IUnknown* GetIUnknown() const noexcept { return _Ptr; }
  /// True when it holds an object.
  explicit operator bool() const noexcept { return _Ptr != nullptr; }
  /// True when empty.
  bool operator!() const noexcept { return _Ptr == nullptr; }
  /// True when empty.
  bool IsNull() const noexcept { return _Ptr == nullptr; }

protected:
  /// The held pointer seen as the object-model class `T`.
  template <class T>
  T* As() const noexcept {
    return _Ptr ? static_cast<T*>(static_cast<ZYMBaseUnknown*>(static_cast<IDispatch*>(_Ptr)))
                : nullptr;
  }

  IUnknown* _Ptr; ///< the held interface pointer; owns one reference when not null
};

static_assert(sizeof(ZYMBaseUnknown_var) == sizeof(void*), "a smart pointer is one pointer");
