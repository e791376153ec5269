/// @file
/// Option flags, string keys and the view-services component name. They are data of the
/// library: read them through their names, never copy their values at build time.
#pragma once

#include "ZYMTarnelIfcExport.h"

#include "ZYMUnicodeString.h"

// Option flags: one bit each, no two alike. Declared by family, not in the order of bits.

// Duplicate handling.
extern ZYM_TARNELIFC_API const unsigned int MfNoDuplicateFeature; ///< 0x1
extern ZYM_TARNELIFC_API const unsigned int MfDuplicateFeature;   ///< 0x2
// Body lifetime.
extern ZYM_TARNELIFC_API const unsigned int MfTemporaryBody; ///< 0x4
extern ZYM_TARNELIFC_API const unsigned int MfPermanentBody; ///< 0x8
// Feature support.
extern ZYM_TARNELIFC_API const unsigned int MfInitialFeatureSupport;    ///< 0x10
extern ZYM_TARNELIFC_API const unsigned int MfSelectingFeatureSupport;  ///< 0x20
extern ZYM_TARNELIFC_API const unsigned int MfLastFeatureSupport;       ///< 0x40
extern ZYM_TARNELIFC_API const unsigned int MfNoFeatureSupport;         ///< 0x100
extern ZYM_TARNELIFC_API const unsigned int MfDefaultFeatureSupport;    ///< 0x200
extern ZYM_TARNELIFC_API const unsigned int MfDynamicFeatureSupport;    ///< 0x800
extern ZYM_TARNELIFC_API const unsigned int MfInSameToolFeatureSupport; ///< 0x1000
// Featurize options.
extern ZYM_TARNELIFC_API const unsigned int MfFeaturizeIntersection;             ///< 0x2000
extern ZYM_TARNELIFC_API const unsigned int MfFeaturizeC1Intersection;           ///< 0x8000
extern ZYM_TARNELIFC_API const unsigned int MfFeaturizeSubElement;               ///< 0x10000
extern ZYM_TARNELIFC_API const unsigned int MfFeaturizeFunctionalC1Intersection; ///< 0x20000
extern ZYM_TARNELIFC_API const unsigned int MfFeaturizeInitial;                  ///< 0x4000
// Build error.
extern ZYM_TARNELIFC_API const unsigned int MfWithBuildError;    ///< 0x80
extern ZYM_TARNELIFC_API const unsigned int MfWithoutBuildError; ///< 0x400
// Single flags.
extern ZYM_TARNELIFC_API const unsigned int MfKoNoConnexResult; ///< 0x2000000
extern ZYM_TARNELIFC_API const unsigned int MfMonoFond;         ///< 0x4000000
// Featurization kind.
extern ZYM_TARNELIFC_API const unsigned int MfNoFeaturization;         ///< 0x100000
extern ZYM_TARNELIFC_API const unsigned int MfFunctionalFeaturization; ///< 0x200000
extern ZYM_TARNELIFC_API const unsigned int MfRelimitedFeaturization;  ///< 0x400000
extern ZYM_TARNELIFC_API const unsigned int MfBorderFeaturization;     ///< 0x800000
extern ZYM_TARNELIFC_API const unsigned int MfWireFeaturization;       ///< 0x1000000
// Single flags.
extern ZYM_TARNELIFC_API const unsigned int MfGeometricRerouteAuthorized; ///< 0x10000000
extern ZYM_TARNELIFC_API const unsigned int MfInversed;                   ///< 0x8000000

// String keys: built when the library loads, in this order, and destroyed when it unloads,
// in the reverse order. Use them only while the library is loaded.

extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyNone;             ///< "None"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyTop;              ///< "Top"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyBottom;           ///< "Bottom"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyExtrudedFrom;     ///< "ExtrudedFrom"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyStart;            ///< "Start"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyEnd;              ///< "End"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyOutsideThickness; ///< "OutsideThickness"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyInsideThickness;  ///< "InsideThickness"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeySide;             ///< "Side"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyCSSide;           ///< "CountersunkSide"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyCDSide;           ///< "CounterdrilledSide"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyCBSide;           ///< "CounterboredSide"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyCBBottom;         ///< "CounterboredBottom"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyCDBottom;         ///< "CounterdrilledBottom"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyAbove;            ///< "Above"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyBelow;            ///< "Below"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyFront;            ///< "Front"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyRear;             ///< "Rear"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyLeft;             ///< "Left"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyRight;            ///< "Right"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeySeparator;        ///< "+"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyGeometry;         ///< "Geometry"
/// MfKeyTop, MfKeySeparator and MfKeyGeometry joined: "Top+Geometry".
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyTopGeometry;
/// MfKeyBottom, MfKeySeparator and MfKeyGeometry joined: "Bottom+Geometry".
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfKeyBottomGeometry;
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfDefault3DView; ///< "MfDefault3DView"
extern ZYM_TARNELIFC_API const ZYMUnicodeString MfUnfoldedView;  ///< "MfUnfoldedView"

/// Name of the component that provides view services: "MmrViewServices". Not written by the
/// library; neither the pointer nor the text is declared const, for the callers' sake.
extern ZYM_TARNELIFC_API char* Component_ViewServices;
