// A feature list that shows its protected state to tests, and oracle checks of its contents
// and of the reference counts its elements must have.
#pragma once

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMTestFeatures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <vector>

namespace zym_test {

/// Pool indices of a list's elements; -1 stands for a null element.
using Ids = std::vector<int>;
constexpr int kNull = -1;

class TestList : public ZYMListValZYMIMmiMechanicalFeature_var {
public:
  using Base = ZYMListValZYMIMmiMechanicalFeature_var;
  using Base::Base;
  TestList() = default;
  TestList(const TestList& iOther) = default;
  TestList& operator=(const TestList& iOther) = default;

  using Base::FreeStorage;
  using Base::GetImplementationList;
  using Base::GetStorage;

  int Capacity() const { return _Capacity; }
  int RawSize() const { return _Size; }
  bool InSmallBuffer() const { return _Storage == _SB; }
  static int SmallBufferSize() { return _SBSize; }
  /// The pointer bits of slot `iIndex` (0-based, up to the capacity), read without any call.
  IUnknown* SlotBits(int iIndex) const { return BitsOf(&_Storage[iIndex]); }
  IUnknown* SmallBufferBits() const { return BitsOf(&_SB[0]); }

  /// Sets the counts without touching any slot, for tests of arithmetic limits; the caller
  /// puts the true values back before the list is used otherwise or destroyed.
  void ForceCounts(int iSize, int iCapacity) {
    _Size = iSize;
    _Capacity = iCapacity;
  }

  /// The storage invariants that hold between operations.
  ::testing::AssertionResult Invariants() const {
    std::ostringstream wrong;
    if (_Capacity < 1)
      wrong << " capacity " << _Capacity << " below 1;";
    if (_Size < 0 || _Size > _Capacity)
      wrong << " size " << _Size << " outside 0.." << _Capacity << ";";
    if ((_Capacity == 1) != (_Storage == _SB))
      wrong << " capacity " << _Capacity << " but storage " << (_Storage == _SB ? "is" : "is not")
            << " the small buffer;";
    if (Storage() != _Storage)
      wrong << " Storage() is not _Storage;";
    if (wrong.str().empty())
      for (int i = _Size < 0 ? 0 : _Size; i < _Capacity; ++i)
        if (SlotBits(i))
          wrong << " slot " << i + 1 << " past the size is not null;";
    if (wrong.str().empty())
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "list invariants:" << wrong.str();
  }

private:
  // Spare slots and the unused small buffer may be poisoned for the address sanitizer between
  // operations; the test looks at them on purpose.
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((no_sanitize_address))
#endif
  static IUnknown*
  BitsOf(const ZYMIMmiMechanicalFeature_var* iSlot) {
    return *reinterpret_cast<IUnknown* const*>(iSlot);
  }
};

/// Pool indices of the elements of `iList`, read from the slots without any call.
inline Ids Contents(const FeaturePool& iPool, const TestList& iList) {
  Ids ids;
  for (int i = 0; i < iList.RawSize(); ++i)
    ids.push_back(iPool.IndexOf(iList.SlotBits(i)));
  return ids;
}

/// A list with the given elements, appended one by one to a list built with `iCapacity`.
inline TestList MakeList(const FeaturePool& iPool, const Ids& iIds, int iCapacity = 0) {
  TestList list(iCapacity);
  for (int id : iIds)
    list.Append(id == kNull ? ZYMIMmiMechanicalFeature_var() : iPool.Feature(id));
  return list;
}

/// Success when `iList` holds exactly `iExpected` and keeps its storage invariants.
inline ::testing::AssertionResult Holds(const FeaturePool& iPool, const TestList& iList,
                                        const Ids& iExpected) {
  ::testing::AssertionResult invariants = iList.Invariants();
  if (!invariants)
    return invariants;
  Ids actual = Contents(iPool, iList);
  if (actual == iExpected)
    return ::testing::AssertionSuccess();
  auto print = [](std::ostream& ioOut, const Ids& iIds) {
    ioOut << "[";
    for (size_t i = 0; i < iIds.size(); ++i)
      ioOut << (i ? ", " : "") << iIds[i];
    ioOut << "]";
  };
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  std::ostringstream text;
  text << "list holds ";
  print(text, actual);
  text << ", expected ";
  print(text, iExpected);
  return failure << text.str();
}

/// Success when every pool object has exactly one reference per occurrence in `iLists`, plus
/// its creator's, plus `iExtra[i]` held elsewhere (by smart pointers of the test).
inline ::testing::AssertionResult CountsMatch(const FeaturePool& iPool,
                                              std::initializer_list<const TestList*> iLists,
                                              std::vector<long> iExtra = {}) {
  iExtra.resize(static_cast<size_t>(iPool.Size()), 0);
  for (const TestList* list : iLists)
    for (int id : Contents(iPool, *list))
      if (id >= 0)
        ++iExtra[static_cast<size_t>(id)];
  return iPool.RefCountsAre(iExtra);
}

} // namespace zym_test
