// The part of zym-host that works with the feature list and the typed smart pointers. It is
// linked against libZYMTarnelIfc, and the host loads it only after it has loaded that library
// itself, so the loader binds it to the very image the host loaded.
#include "ZYMHostClient.h"
#include "ZYMHostReport.h"

#include "ZYMIBodyRequest.h"
#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMOmRuntimeObserve.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using FeatureList = ZYMListValZYMIMmiMechanicalFeature_var;

// Where the list's operations live: the editing members, the searches and set operations, and
// the sort's two modes.
const char* const kListSource =
    "ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMLISTV_ZYMIMmiMechanicalFeature.cpp";
const char* const kIdentitySource = "ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMListIdentityMembers.cpp";
const char* const kSortSource = "ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMListIdentityMembers.cpp, "
                                "ZYMListSortModes.cpp";

using namespace zym_host;

// The result goes straight into a std::string and a %s conversion, neither of which accepts a null
// pointer, so a null feature is given a printable word instead.
const char* NameOf(const ZYMIMmiMechanicalFeature_var& iFeature) {
  return iFeature ? iFeature->GetFeatureName() : "null";
}

// The references an object holds, read through whichever interface pointer reaches it.
unsigned long CountOf(IUnknown* iObject) {
  // There is no direct query for the count here, so a reference is taken and given back, and the
  // answer of Release is the count after that pair, the same as before it. The caller must itself
  // hold a reference: without one, this Release would be the last and destroy the object.
  iObject->AddRef();
  return iObject->Release();
}

// What the feature list compares: the pointer an object answers for CLSID_ZYMBaseUnknown.
IUnknown* IdentityOf(IUnknown* iObject) {
  // Starting from null means that an object which answers nothing and leaves the output untouched
  // still gives a defined result.
  IUnknown* identity = nullptr;
  iObject->QueryInterface(CLSID_ZYMBaseUnknown, reinterpret_cast<void**>(&identity));
  // A successful QueryInterface hands over a reference, which is returned here at once so that
  // asking for an identity leaves the count unchanged. The pointer returned is therefore borrowed:
  // it serves for comparing and printing, and stays meaningful only while the caller keeps the
  // object alive.
  if (identity)
    identity->Release();
  return identity;
}

// Positions run from 1 to Size() inclusive, unlike a std::vector's indices. An empty list gives
// "[]", and null elements appear as the word null.
std::string Render(const FeatureList& iList) {
  std::string text = "[";
  for (int pos = 1; pos <= iList.Size(); ++pos) {
    if (pos > 1)
      text += ", ";
    text += NameOf(iList[pos]);
  }
  return text + "]";
}

// Decides by address: elements that start within the bytes of the list object itself are in its
// built-in buffer, anything else is a separate block. The range is half-open, so storage beginning
// exactly sizeof(iList) bytes after the object's start counts as outside.
bool InSmallBuffer(const FeatureList& iList) {
  const char* storage = reinterpret_cast<const char*>(iList.Storage());
  const char* object = reinterpret_cast<const char*>(&iList);
  return storage >= object && storage < object + sizeof(iList);
}

void Show(const char* iLabel, const FeatureList& iList) {
  std::printf("  %-9s %s  (size %d, storage: %s)\n", iLabel, Render(iList).c_str(), iList.Size(),
              InSmallBuffer(iList) ? "small buffer inside the list" : "heap block");
}

// Nulls first, then by name.
int ByName(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  // Nulls must be settled before the names are read through the pointers below. Each side becomes
  // 1 if set and 0 if null, then the two are subtracted: null against a feature gives 0 - 1 = -1,
  // a feature against null gives 1, and two nulls give 0, so they rank as equal.
  if (!*iLeft || !*iRight)
    return (*iLeft ? 1 : 0) - (*iRight ? 1 : 0);
  return std::strcmp((*iLeft)->GetFeatureName(), (*iRight)->GetFeatureName());
}

// Comparing neighbours is enough because the order is transitive. Equal names pass, since a pair
// fails only when the left one ranks above the right one, and a list of size 0 or 1 is sorted
// because the loop starts at position 2. The casts exist because ByName has the non-const
// signature that QuickSort takes; it only reads its arguments.
bool SortedByName(const FeatureList& iList) {
  for (int pos = 2; pos <= iList.Size(); ++pos)
    if (ByName(const_cast<ZYMIMmiMechanicalFeature_var*>(&iList[pos - 1]),
               const_cast<ZYMIMmiMechanicalFeature_var*>(&iList[pos])) > 0)
      return false;
  return true;
}

// Owns the creator's reference of each object the factory made.
struct Objects {
  // All five start null so that the destructor can tell which objects were really created when the
  // factory refuses one partway.
  IUnknown* Pad = nullptr;
  IUnknown* Pocket = nullptr;
  IUnknown* Hole = nullptr;
  IUnknown* Fillet = nullptr;
  IUnknown* SecondHole = nullptr;
  // Gives back one reference per created object. A copy of this struct would release the same
  // references a second time, so it is handed around by reference.
  ~Objects() {
    for (IUnknown* object : {Pad, Pocket, Hole, Fillet, SecondHole})
      if (object)
        object->Release();
  }
};

// The steps form one sequence: from the collecting step on, each works on the list as the previous
// one left it, and the expected sizes and positions depend on that order. All smart pointers and
// lists are locals, so they are gone when this returns, before the caller's Objects gives up the
// creator's references.
void RunSteps(Objects& iObjects) {
  Step("Casting through the typed smart pointers");
  Source("ZYMTarnelIfc/interfaces/ZYMInterfaceDeclare.h, "
         "platform/ZYMOmRuntime/src/ZYMBaseUnknown.cpp");
  Explain("Constructing a ZYMIMmiMechanicalFeature_var from an object asks the object, through");
  Explain("the runtime's cast, for IID_ZYMIMmiMechanicalFeature; an object that does not");
  Explain("implement the interface leaves the smart pointer null.");
  ZYMIMmiMechanicalFeature_var pad(iObjects.Pad);
  ZYMIMmiMechanicalFeature_var pocket(iObjects.Pocket);
  ZYMIMmiMechanicalFeature_var hole(iObjects.Hole);
  ZYMIMmiMechanicalFeature_var fillet(iObjects.Fillet);
  ZYMIBodyRequest_var padRequest(iObjects.Pad);
  ZYMIBodyRequest_var holeRequest(iObjects.Hole);
  for (const ZYMIMmiMechanicalFeature_var* feature : {&pad, &pocket, &hole, &fillet})
    std::printf("  %-9s id %d\n", NameOf(*feature), (*feature)->GetFeatureId());
  Expect(padRequest && !holeRequest, "the pad is a body request, the hole is not");

  Step("One object, two interfaces, one identity");
  Source("examples/sample/ZYMSampleFeatures.cpp: QueryInterface, AddRef, Release, GetImpl");
  Explain("The pad answers ZYMIMmiMechanicalFeature and ZYMIBodyRequest with different interface");
  Explain("pointers, but both answer the same pointer for CLSID_ZYMBaseUnknown. That pointer is");
  Explain("the object's implementation identity: the list compares elements by it, whichever");
  Explain("interface pointer it holds. Both share one reference count.");
  std::printf("  as a feature:      <%p>, identity <%p>\n", static_cast<void*>(pad.GetIUnknown()),
              static_cast<void*>(IdentityOf(pad.GetIUnknown())));
  std::printf("  as a body request: <%p>, identity <%p>\n",
              static_cast<void*>(padRequest.GetIUnknown()),
              static_cast<void*>(IdentityOf(padRequest.GetIUnknown())));
  Expect(pad.GetIUnknown() != padRequest.GetIUnknown(), "the interface pointers differ");
  Expect(IdentityOf(pad.GetIUnknown()) == IdentityOf(padRequest.GetIUnknown()),
         "the identities are equal");
  // Measured as a baseline rather than assumed, because the creator and the smart pointers above
  // already hold references to the pad.
  const unsigned long before = CountOf(pad.GetIUnknown());
  {
    // The inner scope ends this extra reference before the pad is counted again in the next step.
    ZYMIBodyRequest_var anotherRequest(padRequest);
    std::printf("  references: %lu before, %lu through either pointer with one more body request\n",
                before, CountOf(pad.GetIUnknown()));
    Expect(CountOf(pad.GetIUnknown()) == before + 1 &&
               CountOf(padRequest.GetIUnknown()) == before + 1,
           "a reference taken through one interface is seen through the other");
  }
  // A feature smart pointer cast from the body request: the same object reached again.
  ZYMIMmiMechanicalFeature_var padAgain(padRequest);
  Expect(padAgain.GetIUnknown() == pad.GetIUnknown(),
         "casting the body request back gives the same feature pointer");

  Step("Collecting the features, with repeats and nulls");
  Source(kListSource);
  Explain("Each element stored gains one reference; one element fits in the list object itself,");
  Explain("the second one moves the list to a heap block.");
  // Taken after padAgain exists, so that any later difference comes from list slots alone and not
  // from the smart pointers of this function.
  const unsigned long padBefore = CountOf(pad.GetIUnknown());
  FeatureList features;
  features.Append(pad);
  Show("1 added:", features);
  Expect(InSmallBuffer(features), "one element lives in the small buffer");
  features.Append(pocket);
  features.Append(ZYMIMmiMechanicalFeature_var());
  features.Append(hole);
  // Holds the same interface pointer as pad, so this is a true repeat. The eight elements end up
  // as Pad.1, Pocket.1, null, Hole.1, Pad.1, Fillet.1, null, Pocket.1.
  features.Append(padAgain);
  features.Append(fillet);
  features.Append(ZYMIMmiMechanicalFeature_var());
  features.Append(pocket);
  Show("8 added:", features);
  std::printf("  the pad is stored twice: %lu references before, %lu now\n", padBefore,
              CountOf(pad.GetIUnknown()));
  Expect(CountOf(pad.GetIUnknown()) == padBefore + 2, "the pad gained one reference per slot");

  Step("RemoveNulls");
  Source(kIdentitySource);
  Explain("Removes every element of null identity and keeps the others in their order.");
  const int nulls = features.RemoveNulls();
  std::printf("  removed %d\n", nulls);
  Show("now:", features);
  // Positions 3 and 7 were null, so 8 - 2 = 6 elements stay: Pad.1, Pocket.1, Hole.1, Pad.1,
  // Fillet.1, Pocket.1.
  Expect(nulls == 2 && features.Size() == 6, "both nulls are gone");

  Step("RemoveDuplicates");
  Source(kIdentitySource);
  Explain("Keeps the first element of each implementation identity: the pad reached through the");
  Explain("body request and the second pocket go, and their references are given back.");
  const int repeats = features.RemoveDuplicates();
  std::printf("  removed %d\n", repeats);
  Show("now:", features);
  // The second Pad.1 and the second Pocket.1 go, leaving Pad.1, Pocket.1, Hole.1, Fillet.1. The
  // pad falls from padBefore + 2 to padBefore + 1.
  Expect(repeats == 2 && features.Size() == 4 && CountOf(pad.GetIUnknown()) == padBefore + 1,
         "four distinct features remain; the pad holds one list reference again");

  Step("QuickSort by name, normal mode");
  Source(kSortSource);
  Explain("Before sorting, the list asks the runtime whether sorts must be verified: that is");
  Explain("the verification mode, off here (ZYM_SORT_CHECK=1 turns it on when the runtime loads).");
  Explain("The list sorts its slots in place with the caller's comparison function; elements");
  Explain("only change places, so no reference count changes.");
  // Set explicitly because the environment may have switched verification on when the runtime
  // loaded, and the check below expects no verdicts at all.
  ZYMOmRuntimeObserve::SetSortCheck(false);
  // Clears the counters so that the figures read afterwards belong to this one sort.
  ZYMOmRuntimeObserve::ResetSortCheckStats();
  features.QuickSort(ByName);
  Show("sorted:", features);
  ZYMOmRuntimeObserve::SortCheckStats stats = ZYMOmRuntimeObserve::GetSortCheckStats();
  std::printf("  runtime: asked whether to verify %ld time(s), verdicts true %ld, false %ld\n",
              stats.Questions, stats.VerdictsTrue, stats.VerdictsFalse);
  Expect(SortedByName(features) && stats.VerdictsTrue + stats.VerdictsFalse == 0,
         "ascending by name, and no verdict without verification");

  Step("QuickSort by name, with sort verification on");
  Source(kSortSource);
  Explain("In verification mode the list sorts itself with a stable merge sort, sorts a copy");
  Explain("with the standard library's sort, and tells the runtime whether the two orders agree");
  Explain("bit for bit. Two correct sorts may order equal elements differently; these names are");
  Explain("unique.");
  // The two swaps reverse the sorted four, from Fillet.1, Hole.1, Pad.1, Pocket.1 to Pocket.1,
  // Pad.1, Hole.1, Fillet.1, so the verified sort has real work to do.
  features.Swap(1, 4);
  features.Swap(2, 3);
  Show("shuffled:", features);
  ZYMOmRuntimeObserve::SetSortCheck(true);
  ZYMOmRuntimeObserve::ResetSortCheckStats();
  features.QuickSort(ByName);
  // Verification is on for this one sort only. The counters are read after it is switched off, so
  // the switch has to leave them as they are.
  ZYMOmRuntimeObserve::SetSortCheck(false);
  Show("sorted:", features);
  stats = ZYMOmRuntimeObserve::GetSortCheckStats();
  std::printf("  runtime: asked whether to verify %ld time(s), verdicts true %ld, false %ld\n",
              stats.Questions, stats.VerdictsTrue, stats.VerdictsFalse);
  Expect(SortedByName(features) && stats.VerdictsTrue == 1 && stats.VerdictsFalse == 0,
         "ascending by name, and the runtime got the verdict that the sorts agree");

  Step("Intersection with a second list");
  Source(kIdentitySource);
  Explain("Appends to the result every element of the first list whose identity occurs in the");
  Explain("second, visiting the first list from its last position to its first.");
  ZYMIMmiMechanicalFeature_var secondHole(iObjects.SecondHole);
  FeatureList others;
  others.Append(secondHole);
  // Enters the pad by way of its body request, to show that the match depends on the object and
  // not on the path that reached it.
  others.Append(ZYMIMmiMechanicalFeature_var(padRequest));
  others.Append(hole);
  FeatureList common;
  // The first list is visited as Pocket.1, Pad.1, Hole.1, Fillet.1 from its end, which yields
  // Pad.1 then Hole.1. Hole.2 is a different object from Hole.1, so it matches nothing.
  FeatureList::Intersection(features, others, common);
  Show("first:", features);
  Show("second:", others);
  Show("common:", common);
  // The size is tested first, and the short-circuit keeps positions 1 and 2 from being read when
  // the result holds fewer elements.
  Expect(common.Size() == 2 && common[1].GetIUnknown() == pad.GetIUnknown() &&
             common[2].GetIUnknown() == hole.GetIUnknown(),
         "the pad and Hole.1, last position first");

  Step("Locate");
  Source(kIdentitySource);
  Explain("Answers the position of the first element with the same identity at or after a");
  Explain("position, or 0 when there is none.");
  const int padAt = features.Locate(ZYMIMmiMechanicalFeature_var(padRequest));
  const int secondHoleAt = features.Locate(secondHole);
  // The pad sits at position 3 of the sorted list, just before the start of this search, so the
  // answer is 0 although the list contains it.
  const int padFrom4 = features.Locate(pad, 4);
  std::printf("  the pad, found through its body request: %d\n", padAt);
  std::printf("  %s, not in the list: %d\n", NameOf(secondHole), secondHoleAt);
  std::printf("  the pad, searching from position 4: %d\n", padFrom4);
  Expect(padAt == 3 && secondHoleAt == 0 && padFrom4 == 0, "positions 3, 0 and 0");
}

} // namespace

extern "C" int ZYMHostClientRun(ZYMSampleCreateFeatureFunction iCreateFeature) {
  // Reset on entry so that a second call in the same process does not report the failures of the
  // first.
  Failures = 0;
  // The final check compares with this figure and not with zero, so objects that were already
  // alive do not disturb it.
  const long liveBefore = ZYMOmRuntimeObserve::LiveObjects();
  {
    // This block exists for its closing brace: the destructor of objects must run before the live
    // objects are counted again below.
    Objects objects;
    objects.Pad = iCreateFeature("Pad", "Pad.1", 1);
    objects.Pocket = iCreateFeature("Pocket", "Pocket.1", 2);
    objects.Hole = iCreateFeature("Hole", "Hole.1", 3);
    objects.Fillet = iCreateFeature("Fillet", "Fillet.1", 4);
    objects.SecondHole = iCreateFeature("Hole", "Hole.2", 5);
    // Leaving early still runs the destructor of objects, which releases those that were created
    // and skips the null ones.
    if (!objects.Pad || !objects.Pocket || !objects.Hole || !objects.Fillet ||
        !objects.SecondHole) {
      std::printf("  the sample module refused to create a feature\n");
      return 1;
    }
    RunSteps(objects);
    Step("Releasing");
    Source("examples/host/ZYMHostClient.cpp");
    Explain("Every smart pointer and list is gone; the creator's references are released now.");
  }
  Expect(ZYMOmRuntimeObserve::LiveObjects() == liveBefore,
         "every object of the sample module is destroyed");
  return Failures;
}
