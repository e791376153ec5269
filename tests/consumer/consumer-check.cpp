// Uses the installed library as a module of the application does: identities, casts, the list
// and the published constants. Exits non-zero on the first thing that does not hold.
#include "ConsumerFeatures.h"

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTarnelIfcConstants.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks names, identifiers, list operations and constants one after another; a failure is counted
// and the run goes on, and main returns 1 if there was any. Two chamfers pass through one list
// inside a block, so that the live-object count can be compared once the list is gone.
int Failures = 0;

void Expect(bool iHolds, const char* iWhat) {
  std::printf("%s: %s\n", iHolds ? "ok" : "FAILED", iWhat);
  if (!iHolds)
    ++Failures;
}

// The sign of the difference gives the order: ids 1 and 2 give -1, so the first chamfer sorts
// ahead.
int ById(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  return (*iLeft)->GetFeatureId() - (*iRight)->GetFeatureId();
}

} // namespace

int main() {
  const long live = ZYMOmRuntimeObserve::LiveObjects();
  Expect(std::strcmp(ZYMIMmiMechanicalFeature::ClassName(), "ZYMIMmiMechanicalFeature") == 0,
         "ClassName() of the feature interface");
  Expect(&ZYMIMmiMechanicalFeature::ClassId() == &IID_ZYMIMmiMechanicalFeature &&
             IID_ZYMIMmiMechanicalFeature.Data1 == 0xBB7A133F,
         "ClassId() is the exported identifier");
  {
    // Created and appended ahead of the chamfer with id 1, so that QuickSort has an order to
    // change.
    ZYMIMmiMechanicalFeature* second = CreateChamfer("Chamfer.2", 2);
    ZYMIMmiMechanicalFeature* first = CreateChamfer("Chamfer.1", 1);
    ZYMListValZYMIMmiMechanicalFeature_var list;
    list.Append(ZYMIMmiMechanicalFeature_var(second));
    list.Append(ZYMIMmiMechanicalFeature_var(first));
    list.Append(ZYMIMmiMechanicalFeature_var(second));
    Expect(list.RemoveDuplicates() == 1 && list.Size() == 2, "RemoveDuplicates drops the repeat");
    list.QuickSort(ById);
    Expect(list[1]->GetFeatureId() == 1 && list[2]->GetFeatureId() == 2, "QuickSort by id");
    // After the sort the chamfer with id 2 stands at position 2, though it was appended first.
    Expect(list.Locate(ZYMIMmiMechanicalFeature_var(second)) == 2, "Locate finds the second");
    // The list still holds both chamfers; its destruction at the end of the block drops the last
    // references.
    first->Release();
    second->Release();
  }
  Expect(ZYMOmRuntimeObserve::LiveObjects() == live, "every chamfer was destroyed");
  Expect(MfKeyTopGeometry.IsEqual("Top+Geometry") == 1, "MfKeyTopGeometry");
  Expect((MfFeaturizeInitial & MfFeaturizeIntersection) == 0 && MfFeaturizeInitial == 0x4000,
         "option flags");
  Expect(std::strcmp(Component_ViewServices, "MmrViewServices") == 0, "Component_ViewServices");
  return Failures ? 1 : 0;
}
