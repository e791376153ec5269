// The contract between zym-host and its client module, both plain C so that the host can
// resolve it with dlsym.
#pragma once

#include "ZYMSampleFeatures.h"

/// Signature of ZYMHostClientRun.
typedef int (*ZYMHostClientRunFunction)(ZYMSampleCreateFeatureFunction iCreateFeature);

/// Builds features with `iCreateFeature`, walks them through the feature list step by step and
/// prints what each step shows. Every object it made is released when it returns. Answers 0
/// when every step behaved as described, else the number of steps that did not.
extern "C" __attribute__((visibility("default"))) int
ZYMHostClientRun(ZYMSampleCreateFeatureFunction iCreateFeature);
