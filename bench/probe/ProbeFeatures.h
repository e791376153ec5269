// The probe's client module: numbered features, the comparison the list sorts with, and a
// checked out-of-line element access.
#pragma once

#include "ZYMIMmiMechanicalFeature.h"

#include <vector>

#define PROBE_API __attribute__((visibility("default")))

using ProbeFeature = ZYMIMmiMechanicalFeature_var;

/// `iCount` features numbered from `iFirst`; the returned smart pointers hold their only
/// references.
PROBE_API std::vector<ProbeFeature> ProbeCreateFeatures(int iCount, int iFirst);

/// -1, 0 or 1 as the first feature's number is below, equal to or above the second's; a null
/// feature counts as -1.
PROBE_API int ProbeCompareNumbers(ProbeFeature* iLeft, ProbeFeature* iRight);

/// The element at 1-based `iPosition`; aborts outside 1..size, as the list's checks do.
PROBE_API const ProbeFeature& ProbeCheckedAt(const std::vector<ProbeFeature>& iFeatures,
                                             int iPosition);
