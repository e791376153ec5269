// The option flags, the string keys and the view-services component name.
#include "ZYMTarnelIfcConstants.h"
#include "ZYMTarnelIfcInternal.h"

// Flags: constant data in the image, no code.
const unsigned int MfNoDuplicateFeature = 0x1;
const unsigned int MfDuplicateFeature = 0x2;
const unsigned int MfTemporaryBody = 0x4;
const unsigned int MfPermanentBody = 0x8;
const unsigned int MfInitialFeatureSupport = 0x10;
const unsigned int MfSelectingFeatureSupport = 0x20;
const unsigned int MfLastFeatureSupport = 0x40;
const unsigned int MfNoFeatureSupport = 0x100;
const unsigned int MfDefaultFeatureSupport = 0x200;
const unsigned int MfDynamicFeatureSupport = 0x800;
const unsigned int MfInSameToolFeatureSupport = 0x1000;
const unsigned int MfFeaturizeIntersection = 0x2000;
const unsigned int MfFeaturizeC1Intersection = 0x8000;
const unsigned int MfFeaturizeSubElement = 0x10000;
const unsigned int MfFeaturizeFunctionalC1Intersection = 0x20000;
const unsigned int MfFeaturizeInitial = 0x4000;
const unsigned int MfWithBuildError = 0x80;
const unsigned int MfWithoutBuildError = 0x400;
const unsigned int MfKoNoConnexResult = 0x2000000;
const unsigned int MfMonoFond = 0x4000000;
const unsigned int MfNoFeaturization = 0x100000;
const unsigned int MfFunctionalFeaturization = 0x200000;
const unsigned int MfRelimitedFeaturization = 0x400000;
const unsigned int MfBorderFeaturization = 0x800000;
const unsigned int MfWireFeaturization = 0x1000000;
const unsigned int MfGeometricRerouteAuthorized = 0x10000000;
const unsigned int MfInversed = 0x8000000;

// Keys: built at load in this order (ZYM_INIT_ORDER pins it across sources), each one's
// destruction registered as soon as it is built, so unload destroys them last-built first.
const ZYMUnicodeString MfKeyNone ZYM_INIT_ORDER(1)("None");
const ZYMUnicodeString MfKeyTop ZYM_INIT_ORDER(2)("Top");
const ZYMUnicodeString MfKeyBottom ZYM_INIT_ORDER(3)("Bottom");
const ZYMUnicodeString MfKeyExtrudedFrom ZYM_INIT_ORDER(4)("ExtrudedFrom");
const ZYMUnicodeString MfKeyStart ZYM_INIT_ORDER(5)("Start");
const ZYMUnicodeString MfKeyEnd ZYM_INIT_ORDER(6)("End");
const ZYMUnicodeString MfKeyOutsideThickness ZYM_INIT_ORDER(7)("OutsideThickness");
const ZYMUnicodeString MfKeyInsideThickness ZYM_INIT_ORDER(8)("InsideThickness");
const ZYMUnicodeString MfKeySide ZYM_INIT_ORDER(9)("Side");
const ZYMUnicodeString MfKeyCSSide ZYM_INIT_ORDER(10)("CountersunkSide");
const ZYMUnicodeString MfKeyCDSide ZYM_INIT_ORDER(11)("CounterdrilledSide");
const ZYMUnicodeString MfKeyCBSide ZYM_INIT_ORDER(12)("CounterboredSide");
const ZYMUnicodeString MfKeyCBBottom ZYM_INIT_ORDER(13)("CounterboredBottom");
const ZYMUnicodeString MfKeyCDBottom ZYM_INIT_ORDER(14)("CounterdrilledBottom");
const ZYMUnicodeString MfKeyAbove ZYM_INIT_ORDER(15)("Above");
const ZYMUnicodeString MfKeyBelow ZYM_INIT_ORDER(16)("Below");
const ZYMUnicodeString MfKeyFront ZYM_INIT_ORDER(17)("Front");
const ZYMUnicodeString MfKeyRear ZYM_INIT_ORDER(18)("Rear");
const ZYMUnicodeString MfKeyLeft ZYM_INIT_ORDER(19)("Left");
const ZYMUnicodeString MfKeyRight ZYM_INIT_ORDER(20)("Right");
const ZYMUnicodeString MfKeySeparator ZYM_INIT_ORDER(21)("+");
const ZYMUnicodeString MfKeyGeometry ZYM_INIT_ORDER(22)("Geometry");
// Composed from the keys above: the first concatenation gives an intermediate string, the
// second builds the key in place, then the intermediate is destroyed.
const ZYMUnicodeString MfKeyTopGeometry ZYM_INIT_ORDER(23) = MfKeyTop + MfKeySeparator
                                                             + MfKeyGeometry;
const ZYMUnicodeString MfKeyBottomGeometry ZYM_INIT_ORDER(24) = MfKeyBottom + MfKeySeparator
                                                                + MfKeyGeometry;
const ZYMUnicodeString MfDefault3DView ZYM_INIT_ORDER(25)("MfDefault3DView");
const ZYMUnicodeString MfUnfoldedView ZYM_INIT_ORDER(26)("MfUnfoldedView");

namespace {
const char kViewServicesText[] = "MmrViewServices";
}
// Set by the loader (an address constant), not by code.
char* Component_ViewServices = const_cast<char*>(kViewServicesText);
