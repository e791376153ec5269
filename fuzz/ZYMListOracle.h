// A pool of counting feature objects, a plain model of the feature list and the checks that
// compare the two. Shared by the differential fuzzer and the reliability tests.
#pragma once

#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMOmRuntimeObserve.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYM_ORACLE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZYM_ORACLE_ASAN)
#define ZYM_ORACLE_ASAN 1
#endif
#if defined(ZYM_ORACLE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace zym_oracle {

using List = ZYMListValZYMIMmiMechanicalFeature_var;
using Var = ZYMIMmiMechanicalFeature_var;

/// The list with its protected state made readable, and nothing else added.
class ProbedList : public List {
public:
  using List::List;
  ProbedList() = default;
  ProbedList(const ProbedList&) = default;
  ProbedList& operator=(const ProbedList&) = default;

  int Capacity() const { return _Capacity; }
  bool InSmallBuffer() const { return _Storage == _SB; }
  const void* SmallBufferAddress() const { return _SB; }
  /// The small buffer's pointer bits; a stale read while a block is in use.
  IUnknown* ReadSmallBuffer() const { return _SB[0].GetIUnknown(); }
  static int SmallBufferSize() { return _SBSize; }
};
static_assert(sizeof(ProbedList) == sizeof(List), "the probe adds no data");

// Handles name what a slot may hold: 0 is null; 1 to 2 * kTwoFaced are the two faces of the
// two-faced objects; the last handle is an object whose identity query answers null.
constexpr int kTwoFaced = 3;
constexpr int kNullIdentityHandle = 2 * kTwoFaced + 1;
constexpr int kHandles = kNullIdentityHandle + 1;
constexpr int kObjects = kTwoFaced + 1;

/// The object behind a handle, or -1 for null.
inline int ObjectOf(int iHandle) {
  if (iHandle == 0)
    return -1;
  return iHandle == kNullIdentityHandle ? kTwoFaced : (iHandle - 1) / 2;
}
/// The implementation identity as a small number: 0 is the null identity.
inline int IdentityOf(int iHandle) {
  return iHandle == 0 || iHandle == kNullIdentityHandle ? 0 : ObjectOf(iHandle) + 1;
}

class Pool;

/// What an identity query armed with Pool::ThrowAtIdentityQuery throws.
struct QueryFailure {};

/// One interface pointer of a pooled object. Its reference count is the object's, so two
/// faces of one object share it; the pool owns the storage and nothing is ever deleted.
class Face final : public ZYMIMmiMechanicalFeature {
public:
  using ZYMBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const IID& iIID, void** oObject) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  const char* GetFeatureName() const override { return "pooled"; }
  int GetFeatureId() const override { return _Handle; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  friend class Pool;
  Pool* _Pool = nullptr;
  int _Handle = 0;
};

/// The objects of one test: counts every AddRef and Release and notices a Release below zero.
class Pool {
public:
  Pool() {
    for (int handle = 1; handle < kHandles; ++handle) {
      _Faces[handle]._Pool = this;
      _Faces[handle]._Handle = handle;
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  /// A smart pointer to the handle's face, made the way clients make them (a cast).
  Var Make(int iHandle) {
    if (iHandle == 0)
      return Var();
    return Var(static_cast<IUnknown*>(&_Faces[iHandle]));
  }
  /// The handle of a held interface pointer; -1 for a pointer that is not of this pool.
  int HandleOf(const IUnknown* iPointer) const {
    if (!iPointer)
      return 0;
    for (int handle = 1; handle < kHandles; ++handle)
      if (iPointer == static_cast<const IUnknown*>(&_Faces[handle]))
        return handle;
    return -1;
  }
  long Refs(int iObject) const { return _Refs[iObject]; }
  /// Makes identity query number `iCall` from now (1 is the next) throw QueryFailure; 0 never.
  void ThrowAtIdentityQuery(long iCall) { _QueriesBeforeThrow = iCall; }
  long Calls() const { return _Calls; }
  bool OverReleased() const { return _OverReleased; }

  /// Code run once, as the destructor of object `iObject` would: when its last reference goes.
  void OnLastRelease(int iObject, std::function<void()> iHook) {
    _LastReleaseObject = iObject;
    _LastReleaseHook = std::move(iHook);
  }
  /// Code run once, at the next identity query of any object, before it answers.
  void OnIdentityQuery(std::function<void()> iHook) { _QueryHook = std::move(iHook); }
  /// Whether a hook ran since the last ClearHooks, which disarms both.
  bool HookRan() const { return _HookRan; }
  void ClearHooks() {
    _LastReleaseHook = nullptr;
    _QueryHook = nullptr;
    _HookRan = false;
  }

  /// Empty when every object holds exactly the references listed, else what differs.
  std::string CheckRefs(const std::vector<long>& iExpected) const {
    std::string report;
    if (_OverReleased)
      report += "an object was released below zero; ";
    for (int object = 0; object < kObjects; ++object)
      if (_Refs[object] != iExpected[object])
        report += "object " + std::to_string(object) + " holds " + std::to_string(_Refs[object]) +
                  " references, expected " + std::to_string(iExpected[object]) + "; ";
    return report;
  }
  bool AllAtZero() const { return CheckRefs(std::vector<long>(kObjects, 0)).empty(); }

private:
  friend class Face;
  unsigned long Add(int iHandle) {
    ++_Calls;
    return static_cast<unsigned long>(++_Refs[ObjectOf(iHandle)]);
  }
  unsigned long Drop(int iHandle) {
    ++_Calls;
    const int object = ObjectOf(iHandle);
    long& refs = _Refs[object];
    if (refs == 0) {
      _OverReleased = true;
      return 0;
    }
    const long left = --refs;
    if (left == 0 && object == _LastReleaseObject)
      RunHook(_LastReleaseHook);
    return static_cast<unsigned long>(left);
  }
  // The identity queries a hook makes are not the list's: they leave the armed throw alone.
  void RunHook(std::function<void()>& ioHook) {
    if (std::function<void()> hook = std::exchange(ioHook, nullptr)) {
      _HookRan = true;
      _InHook = true;
      hook();
      _InHook = false;
    }
  }
  IUnknown* IdentityPointer(int iHandle) {
    return iHandle == kNullIdentityHandle
               ? nullptr
               : static_cast<IUnknown*>(&_Faces[2 * ObjectOf(iHandle) + 1]);
  }

  // Counts an identity query down; throws at the armed one, before any reference changes.
  void IdentityQueried() {
    if (_InHook)
      return;
    RunHook(_QueryHook);
    if (_QueriesBeforeThrow > 0 && --_QueriesBeforeThrow == 0)
      throw QueryFailure();
  }

  Face _Faces[kHandles]; // slot 0 unused: handle 0 is null
  long _QueriesBeforeThrow = 0;
  long _Refs[kObjects] = {};
  long _Calls = 0;
  bool _OverReleased = false;
  int _LastReleaseObject = -1;
  std::function<void()> _LastReleaseHook; // run once, then empty
  std::function<void()> _QueryHook;       // run once, then empty
  bool _HookRan = false;
  bool _InHook = false; // a hook is running
};

inline HRESULT Face::QueryInterface(const IID& iIID, void** oObject) {
  if (!oObject)
    return E_POINTER;
  *oObject = nullptr;
  if (iIID == CLSID_ZYMBaseUnknown)
    _Pool->IdentityQueried();
  if (iIID == CLSID_ZYMBaseUnknown || iIID == IID_IUnknown) {
    // Both faces answer the first face of their object: that is the implementation identity.
    IUnknown* identity = _Pool->IdentityPointer(_Handle);
    if (!identity)
      return E_NOINTERFACE;
    identity->AddRef();
    *oObject = identity;
    return S_OK;
  }
  if (iIID == IID_ZYMIMmiMechanicalFeature) {
    AddRef();
    *oObject = static_cast<IUnknown*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}
inline unsigned long Face::AddRef() {
  return _Pool->Add(_Handle);
}
inline unsigned long Face::Release() {
  return _Pool->Drop(_Handle);
}

/// What a runtime call of the model throws when armed.
struct ModelFault {};

/// The runtime calls that the list makes, in its order, of the one kind armed (stores through
/// the smart pointer's copy assignment, or the duplicate set's Insert), counted down to the
/// one armed to throw (none when `iThrowAt` is 0).
class RuntimeCalls {
public:
  using Point = ZYMOmRuntimeObserve::FaultPoint;
  RuntimeCalls() = default;
  RuntimeCalls(Point iPoint, long iThrowAt) : _Point(iPoint), _Left(iThrowAt) {}
  void Store() { Call(Point::SmartPointerCopy); }
  void Insert() { Call(Point::HashTableInsert); }
  /// Calls of the armed kind made so far, the throwing one included.
  long Made() const { return _Made; }

private:
  void Call(Point iPoint) {
    if (iPoint != _Point)
      return;
    ++_Made;
    if (_Left > 0 && --_Left == 0)
      throw ModelFault();
  }
  Point _Point = Point::SmartPointerCopy;
  long _Left = 0; // calls up to and including the throwing one; 0 when none throws
  long _Made = 0;
};

/// What a list should be: its handles and its capacity by the growth rules.
struct Model {
  std::vector<int> Items;
  int Capacity = 1;

  int Size() const { return static_cast<int>(Items.size()); }
  void GrowForOne() {
    if (Size() == Capacity)
      Capacity *= 2;
  }
  void GrowTo(int iCount) {
    if (iCount > Capacity)
      Capacity = iCount;
  }
  void Append(int iHandle) {
    RuntimeCalls never;
    Append(iHandle, never);
  }
  /// Append of one value: the growth, then the store; a failed store keeps the growth.
  void Append(int iHandle, RuntimeCalls& ioCalls) {
    GrowForOne();
    ioCalls.Store();
    Items.push_back(iHandle);
  }
  void AppendAll(const std::vector<int>& iItems) {
    RuntimeCalls never;
    AppendAll(iItems, never);
  }
  /// Append of a list: the exact growth, then one store per element; a failed store keeps
  /// the ones before it.
  void AppendAll(const std::vector<int>& iItems, RuntimeCalls& ioCalls) {
    if (iItems.empty())
      return;
    GrowTo(Size() + static_cast<int>(iItems.size()));
    Stored(iItems, ioCalls);
  }
  /// Appends that reserve room for all of them first, by doubling, as Intersection and
  /// RemoveDuplicates(ioRemoved) do.
  void AppendReserved(const std::vector<int>& iItems, RuntimeCalls& ioCalls) {
    while (Capacity < Size() + static_cast<int>(iItems.size()))
      Capacity *= 2;
    Stored(iItems, ioCalls);
  }
  /// One store per element, each counted once made.
  void Stored(const std::vector<int>& iItems, RuntimeCalls& ioCalls) {
    for (int item : iItems) {
      ioCalls.Store();
      Items.push_back(item);
    }
  }
  static Model WithCount(int iCount) {
    Model model;
    model.Capacity = iCount > 1 ? iCount : 1;
    return model;
  }
  static Model CopyOf(const Model& iOther) {
    Model model = WithCount(iOther.Size());
    model.Items = iOther.Items;
    return model;
  }
};

/// The identity queries that the list makes, in its order, counted down to the one armed to
/// throw (none when `iThrowAt` is 0): a null element is never queried.
class Queries {
public:
  explicit Queries(long iThrowAt = 0) : _Left(iThrowAt) {}
  int Identity(int iHandle) {
    if (iHandle != 0 && _Left > 0 && --_Left == 0)
      throw QueryFailure();
    return IdentityOf(iHandle);
  }

private:
  long _Left; // queries up to and including the throwing one; 0 when none throws
};

/// Locate by identity: the first position at or after `iFrom` (1 when below), or 0; the
/// value is queried once, and only when there is a position to look at.
inline int LocateIn(const std::vector<int>& iItems, int iHandle, int iFrom, Queries& ioQueries) {
  if (iFrom < 1)
    iFrom = 1;
  if (iFrom > static_cast<int>(iItems.size()))
    return 0;
  int identity = ioQueries.Identity(iHandle);
  for (int pos = iFrom; pos <= static_cast<int>(iItems.size()); ++pos)
    if (ioQueries.Identity(iItems[pos - 1]) == identity)
      return pos;
  return 0;
}

/// The first element of each non-null identity survives; later ones repeat it. Should a
/// query or the duplicate set's Insert throw, the elements from the one queried on keep their
/// place after the survivors.
inline void SplitDuplicates(const std::vector<int>& iItems, std::vector<int>& oSurvivors,
                            std::vector<int>& oRepeats, Queries& ioQueries, RuntimeCalls& ioCalls) {
  bool seen[kObjects + 1] = {};
  std::size_t next = 0;
  try {
    for (; next < iItems.size(); ++next) {
      int handle = iItems[next];
      int identity = ioQueries.Identity(handle);
      if (identity != 0)
        ioCalls.Insert();
      if (identity != 0 && seen[identity]) {
        oRepeats.push_back(handle);
      } else {
        seen[identity] = true;
        oSurvivors.push_back(handle);
      }
    }
  } catch (...) {
    oSurvivors.insert(oSurvivors.end(), iItems.begin() + static_cast<std::ptrdiff_t>(next),
                      iItems.end());
    throw;
  }
}
inline void SplitDuplicates(const std::vector<int>& iItems, std::vector<int>& oSurvivors,
                            std::vector<int>& oRepeats, Queries& ioQueries) {
  RuntimeCalls never;
  SplitDuplicates(iItems, oSurvivors, oRepeats, ioQueries, never);
}
inline void SplitDuplicates(const std::vector<int>& iItems, std::vector<int>& oSurvivors,
                            std::vector<int>& oRepeats) {
  Queries never;
  SplitDuplicates(iItems, oSurvivors, oRepeats, never);
}

/// RemoveDuplicates(ioRemoved) into another list: the repeats are all found first, then each
/// is moved with one store into `ioRemoved`, which has room for all of them by then. A failed
/// store leaves the one being moved, and every element after it, behind the survivors.
inline void MoveDuplicates(Model& ioList, Model& ioRemoved, Queries& ioQueries,
                           RuntimeCalls& ioCalls) {
  if (ioList.Size() < 2)
    return;
  std::vector<int> survivors, repeats;
  SplitDuplicates(ioList.Items, survivors, repeats, ioQueries, ioCalls);
  if (repeats.empty())
    return;
  while (ioRemoved.Capacity < ioRemoved.Size() + static_cast<int>(repeats.size()))
    ioRemoved.Capacity *= 2;
  std::vector<int> kept;
  bool seen[kObjects + 1] = {};
  const std::vector<int> items = ioList.Items;
  for (std::size_t next = 0; next < items.size(); ++next) {
    int identity = IdentityOf(items[next]);
    if (identity == 0 || !seen[identity]) {
      seen[identity] = true;
      kept.push_back(items[next]);
      continue;
    }
    try {
      ioCalls.Store();
    } catch (...) {
      kept.insert(kept.end(), items.begin() + static_cast<std::ptrdiff_t>(next), items.end());
      ioList.Items = kept;
      throw;
    }
    ioRemoved.Items.push_back(items[next]);
  }
  ioList.Items = kept;
}

/// What Intersection appends: all of the first list when both are one list; otherwise the
/// elements of the first whose identity the second holds, last position first.
inline std::vector<int> CommonElements(const std::vector<int>& iFirst,
                                       const std::vector<int>& iSecond, bool iSameList) {
  if (iSameList)
    return iFirst;
  std::vector<int> common;
  for (auto item = iFirst.rbegin(); item != iFirst.rend(); ++item)
    for (int other : iSecond)
      if (IdentityOf(other) == IdentityOf(*item)) {
        common.push_back(*item);
        break;
      }
  return common;
}

/// Adds each list's references to the per-object counts.
inline void CountRefs(const Model& iModel, std::vector<long>& ioCounts) {
  for (int handle : iModel.Items)
    if (handle != 0)
      ++ioCounts[ObjectOf(handle)];
}

/// Whether `iSlot` is poisoned for the address sanitizer; it is then made readable until
/// RestorePoison. Without the sanitizer every slot is readable.
inline bool LiftPoison(const void* iSlot) {
#if defined(ZYM_ORACLE_ASAN)
  if (__asan_address_is_poisoned(iSlot)) {
    __asan_unpoison_memory_region(iSlot, sizeof(Var));
    return true;
  }
#else
  (void)iSlot;
#endif
  return false;
}
inline void RestorePoison(const void* iSlot, bool iWasPoisoned) {
#if defined(ZYM_ORACLE_ASAN)
  if (iWasPoisoned)
    __asan_poison_memory_region(iSlot, sizeof(Var));
#else
  (void)iSlot;
  (void)iWasPoisoned;
#endif
}

inline std::string Describe(const std::vector<int>& iItems) {
  std::string text = "[";
  for (std::size_t i = 0; i < iItems.size(); ++i)
    text += (i ? " " : "") + std::to_string(iItems[i]);
  return text + "]";
}

/// Empty when the list matches the model: size, elements, capacity, storage mode and null
/// slots past the size; else a description of the first differences.
inline std::string CheckList(const Pool& iPool, const ProbedList& iList, const Model& iModel) {
  std::string report;
  if (iList.Size() != iModel.Size())
    report += "size " + std::to_string(iList.Size()) + ", expected " +
              std::to_string(iModel.Size()) + "; ";
  if (iList.Capacity() != iModel.Capacity)
    report += "capacity " + std::to_string(iList.Capacity()) + ", expected " +
              std::to_string(iModel.Capacity) + "; ";
  if (iList.InSmallBuffer() != (iList.Capacity() == 1))
    report +=
        "small-buffer mode disagrees with capacity " + std::to_string(iList.Capacity()) + "; ";
  if (iList.InSmallBuffer() != (iList.Storage() == iList.SmallBufferAddress()))
    report += "Storage() is not the slot array in use; ";
  if (!report.empty())
    return report;
  std::vector<int> actual;
  const Var* slots = iList.Storage();
  for (int pos = 1; pos <= iList.Size(); ++pos) {
    if (&static_cast<const List&>(iList)[pos] != slots + pos - 1)
      report += "operator[](" + std::to_string(pos) + ") is not its slot; ";
    actual.push_back(iPool.HandleOf(slots[pos - 1].GetIUnknown()));
  }
  if (actual != iModel.Items)
    report += "elements " + Describe(actual) + ", expected " + Describe(iModel.Items) + "; ";
  for (int pos = iList.Size() + 1; pos <= iList.Capacity(); ++pos) {
    const Var* slot = slots + pos - 1;
    bool poisoned = LiftPoison(slot);
    bool null = slot->GetIUnknown() == nullptr;
    RestorePoison(slot, poisoned);
    if (!null)
      report += "spare slot " + std::to_string(pos) + " is not null; ";
  }
  return report;
}

} // namespace zym_oracle
