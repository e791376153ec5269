// Work across the boundary between this program and the installed libraries, which may come
// from another compiler and standard: the registration entries, a feature class of this
// program's own passed through the casts and the list, and the reference count of every
// object after every step. Exits non-zero when anything does not hold.
#include "ZYMFillDictionary.h"
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMMetaClass.h"
#include "ZYMOMModule.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTarnelIfcInterfaces.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

namespace Observe = ZYMOmRuntimeObserve;
using List = ZYMListValZYMIMmiMechanicalFeature_var;
using FeatureVar = ZYMIMmiMechanicalFeature_var;

// Expect adds to this and main turns it into the exit status, so a failed check is reported
// without stopping the checks after it.
int Failures = 0;

void Expect(bool iHolds, const std::string& iWhat) {
  std::printf("%s: %s\n", iHolds ? "ok" : "FAILED", iWhat.c_str());
  if (!iHolds)
    ++Failures;
}

// A groove: a feature that is also a body request. The feature part is the identity and owns
// the one reference count; the body-request part forwards its counting and identity calls to
// it, so its own count stays at 1. Alive counts the grooves not yet destroyed.
class Groove final : public ZYMIMmiMechanicalFeature, public ZYMIBodyRequest {
public:
  Groove(const char* iName, int iId) : _Name(iName), _Id(iId) { ++Alive; }
  ~Groove() override { --Alive; }

  using ZYMIMmiMechanicalFeature::QueryInterface;
  // Both bases declare this method, so a call through either part lands here. The three identity
  // IIDs give the same feature-part pointer, which is what lets smart pointers and the list
  // compare objects by address. A refused IID nulls the output and takes no reference.
  HRESULT QueryInterface(const IID& iIID, void** oObject) override {
    if (!oObject)
      return E_POINTER;
    if (iIID == IID_ZYMIMmiMechanicalFeature || iIID == CLSID_ZYMBaseUnknown ||
        iIID == IID_IUnknown)
      *oObject = Identity();
    else if (iIID == IID_ZYMIBodyRequest)
      *oObject = static_cast<ZYMIBodyRequest*>(this);
    else
      *oObject = nullptr;
    if (!*oObject)
      return E_NOINTERFACE;
    // A successful answer carries one reference that the caller must release; it is counted on the
    // feature part, whichever interface was asked for.
    AddRef();
    return S_OK;
  }
  // This pair overrides the counting of both bases at once, so a Release through a body-request
  // pointer can also end the groove's life.
  unsigned long AddRef() override { return ZYMIMmiMechanicalFeature::AddRef(); }
  unsigned long Release() override { return ZYMIMmiMechanicalFeature::Release(); }
  ZYMBaseUnknown* GetImpl(int) const override {
    return const_cast<Groove*>(this)->ZYMIMmiMechanicalFeature::GetImpl(0);
  }

  const char* GetFeatureName() const override { return _Name.c_str(); }
  int GetFeatureId() const override { return _Id; }
  HRESULT Update() override { return S_OK; }
  int IsUpToDate() const override { return 1; }
  HRESULT SetRequestFlags(unsigned int iFlags) override {
    _Flags = iFlags;
    return S_OK;
  }
  // A groove is its own result: the body is the groove's identity, cast by the runtime.
  HRESULT GetResultBody(ZYMBaseUnknown_var& oBody) override {
    // The smart pointer takes its own reference here, which the count check after GetResultBody
    // sees as 3 becoming 4.
    oBody.CastTo(Identity(), CLSID_ZYMBaseUnknown);
    return oBody ? S_OK : E_NOINTERFACE;
  }

  IUnknown* Identity() { return static_cast<ZYMIMmiMechanicalFeature*>(this); }
  // The qualified calls in this pair read two separate counters, one per base; an unqualified
  // GetRefCount would not say which part is meant.
  unsigned long Count() const { return ZYMIMmiMechanicalFeature::GetRefCount(); }
  unsigned long RequestPartCount() const { return ZYMIBodyRequest::GetRefCount(); }
  unsigned int Flags() const { return _Flags; }

  static int Alive;

private:
  std::string _Name;
  int _Id;
  unsigned int _Flags = 0;
};
int Groove::Alive = 0;

// The counts of the grooves, given in the same order.
void ExpectCounts(std::initializer_list<const Groove*> iGrooves,
                  std::initializer_list<unsigned long> iCounts, const char* iAfter) {
  // Both sequences are built as text, such as " 2 2 2", so one comparison covers values and number
  // of entries, and a failure can print both.
  std::string seen, wanted;
  for (const Groove* groove : iGrooves)
    seen += " " + std::to_string(groove->Count());
  for (unsigned long count : iCounts)
    wanted += " " + std::to_string(count);
  Expect(seen == wanted, std::string("reference counts") + seen + " after " + iAfter +
                             (seen == wanted ? "" : " (expected" + wanted + ")"));
}

// The identities the list holds, in order, compared with the grooves expected there.
void ExpectContent(const List& iList, std::initializer_list<Groove*> iGrooves, const char* iWhat) {
  // The size is compared first because positions start at 1 and must stay inside the list: with a
  // wrong size the loop ends before it indexes anything.
  bool same = iList.Size() == static_cast<int>(iGrooves.size());
  int pos = 1;
  for (Groove* groove : iGrooves) {
    if (!same)
      break;
    same = iList[pos++].GetIUnknown() == groove->Identity();
  }
  Expect(same, std::string(iWhat) + " (size " + std::to_string(iList.Size()) + ")");
}

// Dereferences both elements unchecked, so nulls must be removed from the list before it is sorted
// with this.
int ByName(FeatureVar* iLeft, FeatureVar* iRight) {
  return std::strcmp((*iLeft)->GetFeatureName(), (*iRight)->GetFeatureName());
}

// Per interface: what this program's inline calls answer against what the runtime recorded
// when the library's entries ran.
struct InterfaceRow {
  const IID& (*ClassId)();
  const char* (*ClassName)();
  ZYMMetaClass* (*MetaObject)();
};
// The interface list macro applies this to each interface name; the trailing comma separates the
// rows of the array below.
#define ZYM_INTERFACE_ROW(I) {&I::ClassId, &I::ClassName, &I::MetaObject},
const InterfaceRow kInterfaces[] = {ZYM_TARNELIFC_INTERFACES(ZYM_INTERFACE_ROW)};
constexpr int kInterfaceCount = ZYM_TARNELIFC_INTERFACE_COUNT;
#undef ZYM_INTERFACE_ROW

void RunRegistrations() {
  Expect(Observe::ModuleCount() == 1, "loading the library built its module object");
  // The registrations must run before the dictionary checks that follow, which rely on their
  // entries.
  Expect(ZYMOMModule::RunAllRegistrations() == kInterfaceCount,
         "the runtime ran one registration entry per interface");
  // The visitor does nothing: only the count that ForEach returns matters.
  Expect(ZYMFillDictionary::ForEach([](const IID&, const ZYMMetaClass*, void*) {}, nullptr) ==
             kInterfaceCount,
         "the dictionary holds every interface");
  for (const InterfaceRow& row : kInterfaces) {
    const IID& iid = row.ClassId();
    const ZYMMetaClass* meta = ZYMFillDictionary::Lookup(iid);
    const std::string name = row.ClassName();
    // The null test comes first because the later operands read through meta. Comparing pointers,
    // and not just names, would reveal a second meta-object for the same interface on this side of
    // the boundary.
    Expect(meta && meta == row.MetaObject() && name == meta->_ClassName &&
               std::strcmp(meta->GetLibraryName(), "ZYMTarnelIfc") == 0 &&
               Observe::MetaObjectCreations(iid) == 1 && Observe::DictionaryRegistrations(iid) == 1,
           name + ": registered once, with the meta-object its getters answer");
  }
}

void CastAndList() {
  // The creators' references: one each.
  auto* a = new Groove("Groove.3", 3);
  auto* b = new Groove("Groove.1", 1);
  auto* c = new Groove("Groove.2", 2);
  {
    // Each smart pointer adds one reference to the creator's, hence 2 for every groove.
    FeatureVar fa(a->Identity()), fb(b->Identity()), fc(c->Identity());
    ExpectCounts({a, b, c}, {2, 2, 2}, "casting each to the feature interface");

    ZYMIBodyRequest_var request(fa);
    Expect(request.Get() == static_cast<ZYMIBodyRequest*>(a),
           "the feature casts to its body-request part");
    Expect(request->SetRequestFlags(7) == S_OK && a->Flags() == 7,
           "a call through the body request reaches the groove");
    {
      ZYMBaseUnknown_var body;
      Expect(request->GetResultBody(body) == S_OK && body.GetIUnknown() == a->Identity(),
             "the result body is the groove's identity");
      // The four on a are the creator's, fa, request and body; body's goes at the end of this
      // block, and back then brings the count to 4 again.
      ExpectCounts({a, b, c}, {4, 2, 2}, "taking the result body");
    }
    FeatureVar back(request);
    Expect(back.GetIUnknown() == fa.GetIUnknown() && request->IsEqual(fa.Get()) == 1,
           "casting back gives the same feature, of the same identity");
    Expect(ZYMIBasicTool_var(fa).IsNull(), "a groove is no basic tool: the cast stays empty");
    ExpectCounts({a, b, c}, {4, 2, 2}, "the two casts; the refused one took none");
    Expect(a->RequestPartCount() == 1, "the body-request part never counts on its own");

    List list;
    for (const FeatureVar* element : {&fa, &fb, &fa, &fc, &fb})
      list.Append(*element);
    list.Append(FeatureVar());
    // The list now holds a, b, a, c, b, null: a gains two (4 to 6), b two (2 to 4) and c one (2 to
    // 3).
    ExpectCounts({a, b, c}, {6, 4, 3}, "appending a, b, a, c, b and a null");
    Expect(list.Locate(fb) == 2 && list.Locate(fc) == 4 && list.Locate(fb, 3) == 5 &&
               list.Locate(FeatureVar(request)) == 1,
           "Locate by identity, from a position and through the other interface");
    ExpectCounts({a, b, c}, {6, 4, 3}, "locating");

    // The operands run left to right: the null goes first, then the repeats at positions 3 and 5,
    // leaving a, b, c.
    Expect(list.RemoveNulls() == 1 && list.RemoveDuplicates() == 2,
           "one null and two repeats removed");
    ExpectContent(list, {a, b, c}, "the first of each identity stays, in order");
    ExpectCounts({a, b, c}, {5, 3, 3}, "removing the repeats");

    Observe::SetSortCheck(false);
    // Resetting here makes the statistics read later cover just the two sorts below.
    Observe::ResetSortCheckStats();
    list.QuickSort(ByName);
    ExpectContent(list, {b, c, a}, "QuickSort by name");
    // Turns b, c, a into a, c, b, so that the verified sort has something to reorder.
    list.Swap(1, 3);
    Observe::SetSortCheck(true);
    list.QuickSort(ByName);
    Observe::SetSortCheck(false);
    ExpectContent(list, {b, c, a}, "QuickSort by name, verified");
    const Observe::SortCheckStats stats = Observe::GetSortCheckStats();
    Expect(stats.Questions == 2 && stats.VerdictsTrue == 1 && stats.VerdictsFalse == 0,
           "both sorts asked the runtime; the verified one reported that the sorts agree");
    ExpectCounts({a, b, c}, {5, 3, 3}, "sorting in both modes");

    List others;
    others.Append(fc);
    others.Append(FeatureVar(request));
    List common;
    // The first list is b, c, a and the second c, a; walking the first from its end meets a, then
    // c. Each list holding them adds a reference: a goes from 5 to 7, c from 3 to 5.
    List::Intersection(list, others, common);
    ExpectContent(common, {a, c}, "Intersection, from the last position of the first list");
    ExpectCounts({a, b, c}, {7, 3, 5}, "the intersection");
  }
  ExpectCounts({a, b, c}, {1, 1, 1}, "the lists and smart pointers went");
  // Drops the creators' references, the last ones, so the three pointers dangle after this loop;
  // the check below reads only the static counter.
  for (Groove* groove : {a, b, c})
    groove->Release();
  Expect(Groove::Alive == 0, "every groove was destroyed");
}

} // namespace

int main() {
  // The standard is shown by its two-digit year: 201703 / 100 is 2017, and 2017 % 100 is 17.
  std::printf("consumer: built by %s at C++%ld\n",
#if defined(__clang__)
              "clang " __clang_version__,
#elif defined(__GNUC__)
              "g++ " __VERSION__,
#else
              "an unknown compiler",
#endif
              __cplusplus / 100 % 100);
  // Taken before any groove exists, so the final check compares against what was already alive
  // instead of expecting zero.
  const long live = Observe::LiveObjects();
  RunRegistrations();
  CastAndList();
  Expect(Observe::LiveObjects() == live, "no object of the object model is left alive");
  // Returns 1 and not the count itself, since POSIX systems keep only the low 8 bits of an exit
  // status and 256 failures would read as success.
  return Failures ? 1 : 0;
}
