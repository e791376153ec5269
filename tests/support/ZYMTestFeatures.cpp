// Counting test objects and their pool.
#include "ZYMTestFeatures.h"

#include <ostream>
#include <sstream>
#include <utility>

namespace zym_test {

namespace {

// Bounds the log at 65536 events; Release sets a flag for any event past that instead of storing
// it.
constexpr size_t kReleaseLogCapacity = 1 << 16;

// The full capacity is reserved up front, so appending an event in Release never reallocates, and
// a reference from ReleaseLog() stays usable while events arrive.
struct LogState {
  LogState() { Events.reserve(kReleaseLogCapacity); }
  std::vector<ReleaseEvent> Events;
  bool Overflowed = false;
  // Counts Query, AddRef and Release calls across all test objects, so calls on different objects
  // can be put in order.
  unsigned long long Tick = 0;
};

LogState& Log() {
  static LogState state;
  return state;
}

// Index 0 gives "A", 25 gives "Z" and 26 gives "F26"; the digits keep that name apart from the "F"
// of index 5.
std::string DefaultName(int iIndex) {
  if (iIndex < 26)
    return std::string(1, static_cast<char>('A' + iIndex));
  return "F" + std::to_string(iIndex);
}

} // namespace

bool operator==(const CallCounts& iLeft, const CallCounts& iRight) {
  return iLeft.AddRefs == iRight.AddRefs && iLeft.Releases == iRight.Releases &&
         iLeft.Queries == iRight.Queries && iLeft.IdentityQueries == iRight.IdentityQueries;
}

std::ostream& operator<<(std::ostream& ioStream, const CallCounts& iCounts) {
  return ioStream << "{AddRefs " << iCounts.AddRefs << ", Releases " << iCounts.Releases
                  << ", Queries " << iCounts.Queries << ", IdentityQueries "
                  << iCounts.IdentityQueries << "}";
}

const std::vector<ReleaseEvent>& ReleaseLog() {
  return Log().Events;
}
bool ReleaseLogOverflowed() {
  return Log().Overflowed;
}
// The tick runs on, so ticks taken before and after a clear still compare. A position in the log
// taken before the clear no longer fits.
void ClearReleaseLog() {
  Log().Events.clear();
  Log().Overflowed = false;
}
unsigned long long CurrentTick() {
  return Log().Tick;
}

// The facets hold no state: every call goes to the owner, so both interfaces share one count.
class TestObject::FeatureFacet final : public ZYMIMmiMechanicalFeature {
public:
  explicit FeatureFacet(TestObject& iOwner) : _Owner(iOwner) {}
  using ZYMBaseUnknown::QueryInterface;
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    return _Owner.Query(iIID, oObject);
  }
  unsigned long ZYM_STDCALL AddRef() override { return _Owner.AddRef(); }
  unsigned long ZYM_STDCALL Release() override { return _Owner.Release(); }
  const char* GetFeatureName() const override { return _Owner._Name.c_str(); }
  int GetFeatureId() const override { return _Owner._Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }

private:
  TestObject& _Owner;
};

class TestObject::ToolFacet final : public ZYMIBasicTool {
public:
  explicit ToolFacet(TestObject& iOwner) : _Owner(iOwner) {}
  using ZYMBaseUnknown::QueryInterface;
  HRESULT ZYM_STDCALL QueryInterface(const IID& iIID, void** oObject) override {
    return _Owner.Query(iIID, oObject);
  }
  unsigned long ZYM_STDCALL AddRef() override { return _Owner.AddRef(); }
  unsigned long ZYM_STDCALL Release() override { return _Owner.Release(); }
  int GetFeatureCount() const override { return 0; }

private:
  TestObject& _Owner;
};

TestObject::TestObject(std::string iName, int iId, Facets iFacets, Identity iIdentity)
    : _Name(std::move(iName)), _Id(iId), _Facets(iFacets), _Identity(iIdentity),
      _Feature(std::make_unique<FeatureFacet>(*this)),
      _Tool(iFacets == Facets::FeatureAndTool ? std::make_unique<ToolFacet>(*this) : nullptr) {}

// Defined here, where the facet classes are complete, as destroying the pointers that own them
// requires.
TestObject::~TestObject() = default;

ZYMIMmiMechanicalFeature* TestObject::Feature() {
  return _Feature.get();
}
ZYMIBasicTool* TestObject::Tool() {
  return _Tool.get();
}

// The feature facet stands for the identity even when the question came through the tool facet, so
// both interfaces give the same pointer.
IUnknown* TestObject::IdentityPointer() {
  return _Identity == Identity::Null ? nullptr : static_cast<IUnknown*>(_Feature.get());
}

bool TestObject::Owns(const IUnknown* iPointer) const {
  return iPointer && (iPointer == static_cast<const IUnknown*>(_Feature.get()) ||
                      (_Tool && iPointer == static_cast<const IUnknown*>(_Tool.get())));
}

// Both facets end up here. The call is counted before the argument check, so one that returns
// E_POINTER shows in the counts too.
HRESULT TestObject::Query(const IID& iIID, void** oObject) {
  ++Log().Tick;
  ++_Counts.Queries;
  if (!oObject)
    return E_POINTER;
  IUnknown* answer = nullptr;
  TestObject* answering = this;
  if (iIID == CLSID_ZYMBaseUnknown) {
    ++_Counts.IdentityQueries;
    // The hook is taken out before it runs, so it fires once and an identity query made inside it
    // does not re-enter it.
    if (std::function<void()> hook = std::exchange(_IdentityQueryHook, nullptr))
      hook();
    // Read after the hook, so a change the hook makes here affects this very answer. The query is
    // counted on this object, but the reference goes to the answering one.
    answering = _IdentityOf;
    answer = answering->IdentityPointer();
  } else if (iIID == IID_IUnknown || iIID == IID_ZYMIMmiMechanicalFeature) {
    answer = _Feature.get();
  } else if (iIID == IID_ZYMIBasicTool && _Tool) {
    answer = _Tool.get();
  }
  *oObject = answer;
  // A null identity also ends here: the caller's pointer is already null and no reference was
  // added.
  if (!answer)
    return E_NOINTERFACE;
  ++answering->_RefCount; // the reference handed out with the answer; not an AddRef call
  return S_OK;
}

unsigned long TestObject::AddRef() {
  _LastAddRefTick = ++Log().Tick;
  ++_Counts.AddRefs;
  return static_cast<unsigned long>(++_RefCount);
}

// Nothing is deleted at zero. The event is logged before the count is checked, so a release past
// zero appears in the log as well.
unsigned long TestObject::Release() {
  LogState& log = Log();
  ++log.Tick;
  ++_Counts.Releases;
  if (log.Events.size() < kReleaseLogCapacity)
    log.Events.push_back({this, log.Tick});
  else
    log.Overflowed = true;
  // The count stays at zero instead of going negative; the surplus release is recorded for
  // RefCountsAre.
  if (_RefCount == 0) {
    ++_Underflows;
    return 0;
  }
  // One is the resting count that RefCountsAre expects, so going from 2 to 1 means the last
  // outside reference is gone. The local copy keeps the returned value unaffected by references
  // the hook takes or drops.
  const long count = --_RefCount;
  if (count == 1)
    if (std::function<void()> hook = std::exchange(_FinalReleaseHook, nullptr))
      hook();
  return static_cast<unsigned long>(count);
}

FeaturePool::FeaturePool(int iCount) {
  for (int i = 0; i < iCount; ++i)
    Add();
}

FeaturePool::~FeaturePool() = default;

// Index 3 gets the name "D" and the id 103. Each object has its own allocation, so its address,
// which its facets refer to, survives growth of the vector.
int FeaturePool::Add(Facets iFacets, Identity iIdentity) {
  int index = Size();
  _Objects.push_back(
      std::make_unique<TestObject>(DefaultName(index), 100 + index, iFacets, iIdentity));
  return index;
}

ZYMIMmiMechanicalFeature_var FeaturePool::Feature(int iIndex) const {
  return ZYMIMmiMechanicalFeature_var((*this)[iIndex].Feature());
}

// The expectation is not fatal: without a tool interface the test is marked failed and a null
// pointer is still returned.
ZYMIBasicTool_var FeaturePool::Tool(int iIndex) const {
  ZYMIBasicTool_var tool((*this)[iIndex].Tool());
  EXPECT_TRUE(tool) << (*this)[iIndex].Name() << " has no tool interface";
  return tool;
}

ZYMIMmiMechanicalFeature_var FeaturePool::FeatureHoldingTool(int iIndex) const {
  ZYMIMmiMechanicalFeature_var held;
  held.CastTo((*this)[iIndex].Feature(), IID_ZYMIBasicTool);
  EXPECT_TRUE(held) << (*this)[iIndex].Name() << " has no tool interface";
  return held;
}

// Answers -1 for null and -2 for a pointer that belongs to no object of this pool.
int FeaturePool::IndexOf(const IUnknown* iPointer) const {
  if (!iPointer)
    return -1;
  for (int i = 0; i < Size(); ++i)
    if ((*this)[i].Owns(iPointer))
      return i;
  return -2;
}

// `iMark` is a log size noted earlier. Releases of objects outside this pool are kept as -2, so
// the result has one entry per event.
std::vector<int> FeaturePool::ReleasesSince(size_t iMark) const {
  std::vector<int> indices;
  const std::vector<ReleaseEvent>& log = ReleaseLog();
  for (size_t i = iMark; i < log.size(); ++i) {
    int found = -2;
    for (int k = 0; k < Size(); ++k)
      if (_Objects[static_cast<size_t>(k)].get() == log[i].Object)
        found = k;
    indices.push_back(found);
  }
  return indices;
}

std::vector<CallCounts> FeaturePool::Snapshot() const {
  std::vector<CallCounts> counts;
  for (const auto& object : _Objects)
    counts.push_back(object->Counts());
  return counts;
}

CallCounts FeaturePool::Total() const {
  CallCounts total;
  for (const auto& object : _Objects) {
    total.AddRefs += object->Counts().AddRefs;
    total.Releases += object->Counts().Releases;
    total.Queries += object->Counts().Queries;
    total.IdentityQueries += object->Counts().IdentityQueries;
  }
  return total;
}

::testing::AssertionResult FeaturePool::RefCountsAre(const std::vector<long>& iExtra) const {
  std::ostringstream wrong;
  for (int i = 0; i < Size(); ++i) {
    const TestObject& object = (*this)[i];
    // Objects beyond the end of `iExtra` expect no extra reference: with {2}, the first object
    // must have 3 and the others 1.
    long expected =
        1 + (static_cast<size_t>(i) < iExtra.size() ? iExtra[static_cast<size_t>(i)] : 0);
    if (object.RefCount() != expected)
      wrong << " " << object.Name() << " has " << object.RefCount() << " references, expected "
            << expected << ";";
    // Checked apart from the count, which can look right again: a release at zero followed by an
    // AddRef gives 1.
    if (object.Underflows() != 0)
      wrong << " " << object.Name() << " was released " << object.Underflows()
            << " time(s) past zero;";
  }
  if (wrong.str().empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "reference counts:" << wrong.str();
}

} // namespace zym_test
