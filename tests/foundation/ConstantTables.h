// The published constants as their users expect them, written out independently of the
// library's sources. Each table is an X-macro: X(name, value) per row, in declaration order.
#pragma once

#include "ZYMTarnelIfcInterfaces.h"

// The 27 option flags.
#define ZYM_FLAG_TABLE(X)                                                                          \
  X(MfNoDuplicateFeature, 0x1u)                                                                    \
  X(MfDuplicateFeature, 0x2u)                                                                      \
  X(MfTemporaryBody, 0x4u)                                                                         \
  X(MfPermanentBody, 0x8u)                                                                         \
  X(MfInitialFeatureSupport, 0x10u)                                                                \
  X(MfSelectingFeatureSupport, 0x20u)                                                              \
  X(MfLastFeatureSupport, 0x40u)                                                                   \
  X(MfNoFeatureSupport, 0x100u)                                                                    \
  X(MfDefaultFeatureSupport, 0x200u)                                                               \
  X(MfDynamicFeatureSupport, 0x800u)                                                               \
  X(MfInSameToolFeatureSupport, 0x1000u)                                                           \
  X(MfFeaturizeIntersection, 0x2000u)                                                              \
  X(MfFeaturizeC1Intersection, 0x8000u)                                                            \
  X(MfFeaturizeSubElement, 0x10000u)                                                               \
  X(MfFeaturizeFunctionalC1Intersection, 0x20000u)                                                 \
  X(MfFeaturizeInitial, 0x4000u)                                                                   \
  X(MfWithBuildError, 0x80u)                                                                       \
  X(MfWithoutBuildError, 0x400u)                                                                   \
  X(MfKoNoConnexResult, 0x2000000u)                                                                \
  X(MfMonoFond, 0x4000000u)                                                                        \
  X(MfNoFeaturization, 0x100000u)                                                                  \
  X(MfFunctionalFeaturization, 0x200000u)                                                          \
  X(MfRelimitedFeaturization, 0x400000u)                                                           \
  X(MfBorderFeaturization, 0x800000u)                                                              \
  X(MfWireFeaturization, 0x1000000u)                                                               \
  X(MfGeometricRerouteAuthorized, 0x10000000u)                                                     \
  X(MfInversed, 0x8000000u)

// Bits that no flag may use: 18, 19 and 29 to 31.
constexpr unsigned int kUnusedFlagBits = (1u << 18) | (1u << 19) | (7u << 29);

// The 26 string keys in construction order. Keys 23 and 24 are composed at load from the key
// named third with the separator and the geometry key; their text is the expected result.
#define ZYM_KEY_TABLE(X)                                                                           \
  X(MfKeyNone, "None")                                                                             \
  X(MfKeyTop, "Top")                                                                               \
  X(MfKeyBottom, "Bottom")                                                                         \
  X(MfKeyExtrudedFrom, "ExtrudedFrom")                                                             \
  X(MfKeyStart, "Start")                                                                           \
  X(MfKeyEnd, "End")                                                                               \
  X(MfKeyOutsideThickness, "OutsideThickness")                                                     \
  X(MfKeyInsideThickness, "InsideThickness")                                                       \
  X(MfKeySide, "Side")                                                                             \
  X(MfKeyCSSide, "CountersunkSide")                                                                \
  X(MfKeyCDSide, "CounterdrilledSide")                                                             \
  X(MfKeyCBSide, "CounterboredSide")                                                               \
  X(MfKeyCBBottom, "CounterboredBottom")                                                           \
  X(MfKeyCDBottom, "CounterdrilledBottom")                                                         \
  X(MfKeyAbove, "Above")                                                                           \
  X(MfKeyBelow, "Below")                                                                           \
  X(MfKeyFront, "Front")                                                                           \
  X(MfKeyRear, "Rear")                                                                             \
  X(MfKeyLeft, "Left")                                                                             \
  X(MfKeyRight, "Right")                                                                           \
  X(MfKeySeparator, "+")                                                                           \
  X(MfKeyGeometry, "Geometry")                                                                     \
  X(MfKeyTopGeometry, "Top+Geometry")                                                              \
  X(MfKeyBottomGeometry, "Bottom+Geometry")                                                        \
  X(MfDefault3DView, "MfDefault3DView")                                                            \
  X(MfUnfoldedView, "MfUnfoldedView")

// The intermediate string each composed key goes through ("Top" + "+").
constexpr const char kTopIntermediate[] = "Top+";
// What the second composed key holds after its first concatenation: "Bottom" from MfKeyBottom plus
// "+" from MfKeySeparator. Adding "Geometry" then gives "Bottom+Geometry", the text of the
// MfKeyBottomGeometry row. The literal is not derived from those rows, so a change to the text of
// MfKeyBottom or MfKeySeparator has to be repeated here and in the composed row.
constexpr const char kBottomIntermediate[] = "Bottom+";

// This name stands apart from ZYM_KEY_TABLE, so a test that expands the table does not cover it
// and has to use this constant directly. It is an array rather than a pointer, so sizeof gives 16:
// the 15 characters and the terminating null. Being constexpr at namespace scope, it has internal
// linkage, and each source file that includes this header gets its own copy; compare the text, not
// the address.
constexpr const char kViewServicesName[] = "MmrViewServices";

// The interfaces in the order of the list, which is the order of their registration entries.
#define ZYM_INTERFACE_NAME(I) #I,
// The list macro applies ZYM_INTERFACE_NAME to each entry, and # turns the entry into a string
// literal: an entry ZYMIBodyRequest becomes "ZYMIBodyRequest" followed by a comma. The comma after
// the last entry is allowed in a braced initializer. The helper must still be defined on this
// line, because the list is expanded here, and can be dropped right after. Unlike the rows of the
// tables above, these spellings follow the list: renaming or moving an entry there changes the
// name or its index here too.
constexpr const char* kInterfaceNames[] = {ZYM_TARNELIFC_INTERFACES(ZYM_INTERFACE_NAME)};
#undef ZYM_INTERFACE_NAME
// Taken from the count macro, not from the array, so that the two can be checked against each
// other below. It is a signed int, and valid indices into kInterfaceNames run from 0 to
// kInterfaceCount - 1.
constexpr int kInterfaceCount = ZYM_TARNELIFC_INTERFACE_COUNT;
// Dividing the array's size by that of one pointer gives the number of names: with 8-byte
// pointers, three names give 24 / 8 = 3. An interface added to the list without raising the count,
// or the reverse, stops the build here. Otherwise a loop up to kInterfaceCount would miss the last
// names or read past the end of the array. Only the number is compared: two entries swapped, or
// one listed twice in place of another, still pass.
static_assert(sizeof(kInterfaceNames) / sizeof(kInterfaceNames[0]) == kInterfaceCount);
