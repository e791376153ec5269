// Counting test objects: mechanical features (some also tools) that record every reference and
// query call made on them, and a pool that checks each object ends at the count it started with.
#pragma once

#include "ZYMIBasicTool.h"
#include "ZYMIMmiMechanicalFeature.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zym_test {

/// The interfaces an object answers besides IUnknown.
enum class Facets { Feature, FeatureAndTool };
/// Null: the object answers null to QueryInterface(CLSID_ZYMBaseUnknown), so it has no identity.
enum class Identity { Normal, Null };

/// Calls made on one object, whichever interface they came through.
struct CallCounts {
  long AddRefs = 0;
  long Releases = 0;
  long Queries = 0;         // every QueryInterface(const IID&, void**)
  long IdentityQueries = 0; // those asking for CLSID_ZYMBaseUnknown
};
bool operator==(const CallCounts& iLeft, const CallCounts& iRight);
inline bool operator!=(const CallCounts& iLeft, const CallCounts& iRight) {
  return !(iLeft == iRight);
}
std::ostream& operator<<(std::ostream& ioStream, const CallCounts& iCounts);

class TestObject;

/// One Release call, in the order of all calls ever made on test objects.
struct ReleaseEvent {
  const TestObject* Object;
  unsigned long long Tick; // global call sequence number at the release
};

/// Every Release made on any test object, oldest first. Preallocated so that recording does
/// not allocate (allocation-counting tests rely on it); events past its capacity are dropped
/// and flagged by ReleaseLogOverflowed.
const std::vector<ReleaseEvent>& ReleaseLog();
bool ReleaseLogOverflowed();
void ClearReleaseLog();
/// Sequence number of the last call recorded on any test object.
unsigned long long CurrentTick();

/// A reference-counted object with one count and one identity shared by its interfaces.
///
/// Each interface is a facet subobject that forwards AddRef, Release and QueryInterface to the
/// owner. The identity (the answer to CLSID_ZYMBaseUnknown) is the feature facet. The object
/// starts with one reference, its creator's; a Release that would take the count below zero is
/// recorded as an underflow and never destroys the object, whose storage belongs to its creator.
class TestObject {
public:
  TestObject(std::string iName, int iId, Facets iFacets = Facets::Feature,
             Identity iIdentity = Identity::Normal);
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;
  ~TestObject();

  const std::string& Name() const { return _Name; }
  int Id() const { return _Id; }
  bool HasTool() const { return _Facets == Facets::FeatureAndTool; }
  bool HasNullIdentity() const { return _Identity == Identity::Null; }

  /// The interfaces, without a reference.
  ZYMIMmiMechanicalFeature* Feature();
  ZYMIBasicTool* Tool(); // null when the object has no tool facet
  /// The pointer the identity query answers (null for a null-identity object).
  IUnknown* IdentityPointer();
  /// True when `iPointer` is one of this object's interface pointers.
  bool Owns(const IUnknown* iPointer) const;

  long RefCount() const { return _RefCount; }
  const CallCounts& Counts() const { return _Counts; }
  /// CurrentTick() at this object's latest AddRef (0 before any).
  unsigned long long LastAddRefTick() const { return _LastAddRefTick; }
  /// Number of Release calls that found the count already at zero.
  long Underflows() const { return _Underflows; }

  /// Code the object runs once, as its destructor would: at the next Release that leaves it
  /// with its creator's reference alone, after the count went down.
  void OnFinalRelease(std::function<void()> iHook) { _FinalReleaseHook = std::move(iHook); }
  /// Code the object runs once, at its next identity query, before it answers.
  void OnIdentityQuery(std::function<void()> iHook) { _IdentityQueryHook = std::move(iHook); }
  /// From now on the identity query answers `iOther`'s identity (with a reference on
  /// `iOther`), so that two objects with counts of their own are the same element.
  void AnswerIdentityOf(TestObject& iOther) { _IdentityOf = &iOther; }

private:
  class FeatureFacet;
  class ToolFacet;

  HRESULT Query(const IID& iIID, void** oObject);
  unsigned long AddRef();
  unsigned long Release();

  std::string _Name;
  int _Id;
  Facets _Facets;
  Identity _Identity;
  long _RefCount = 1;
  long _Underflows = 0;
  unsigned long long _LastAddRefTick = 0;
  CallCounts _Counts;
  std::function<void()> _FinalReleaseHook;  // run once, then empty
  std::function<void()> _IdentityQueryHook; // run once, then empty
  TestObject* _IdentityOf = this;           // whose identity the identity query answers
  std::unique_ptr<FeatureFacet> _Feature;
  std::unique_ptr<ToolFacet> _Tool;
};

/// A set of test objects, addressed by index, that hands out smart pointers and checks at the
/// end that every object is back at its starting count of one.
class FeaturePool {
public:
  /// `iCount` plain features named A, B, C... (F26, F27... past Z).
  explicit FeaturePool(int iCount = 0);
  FeaturePool(const FeaturePool&) = delete;
  FeaturePool& operator=(const FeaturePool&) = delete;
  ~FeaturePool();

  /// Adds an object and answers its index.
  int Add(Facets iFacets = Facets::Feature, Identity iIdentity = Identity::Normal);
  int Size() const { return static_cast<int>(_Objects.size()); }
  TestObject& operator[](int iIndex) const { return *_Objects.at(static_cast<size_t>(iIndex)); }

  /// A new smart pointer on the feature interface (one more reference while it lives).
  ZYMIMmiMechanicalFeature_var Feature(int iIndex) const;
  /// A new smart pointer on the tool interface; the object must have one.
  ZYMIBasicTool_var Tool(int iIndex) const;
  /// A feature-typed smart pointer holding the object's tool interface pointer, as a caller
  /// gets from the runtime's CastTo with IID_ZYMIBasicTool: same object, different pointer.
  ZYMIMmiMechanicalFeature_var FeatureHoldingTool(int iIndex) const;

  /// Index of the object owning `iPointer`; -1 for null, -2 for a pointer of no object here.
  int IndexOf(const IUnknown* iPointer) const;

  /// Position in the global release log; releases after it are read with ReleasesSince.
  size_t LogMark() const { return ReleaseLog().size(); }
  /// Indices of the objects released since `iMark`, in order (-2 for objects of other pools).
  std::vector<int> ReleasesSince(size_t iMark) const;

  /// Call counts of every object, by index.
  std::vector<CallCounts> Snapshot() const;
  /// Sum of every object's counts.
  CallCounts Total() const;

  /// Success when every object has `1 + iExtra[i]` references (missing entries mean 0) and
  /// none was ever released below zero; the failure names each object that differs.
  ::testing::AssertionResult RefCountsAre(const std::vector<long>& iExtra) const;
  ::testing::AssertionResult AllAtStart() const { return RefCountsAre({}); }

private:
  std::vector<std::unique_ptr<TestObject>> _Objects;
};

/// A fixture whose pool must be back at its starting counts when each test ends. Lists and
/// smart pointers local to a test body are gone by then.
class FeaturePoolTest : public ::testing::Test {
protected:
  // Each test starts with an empty release log, so that a whole run of a suite in one process
  // never fills it.
  explicit FeaturePoolTest(int iCount = 8) : Pool(iCount) { ClearReleaseLog(); }
  void TearDown() override { EXPECT_TRUE(Pool.AllAtStart()); }

  FeaturePool Pool;
};

} // namespace zym_test
