// The consumer's client module: chamfer features.
#pragma once

#include "ZYMIMmiMechanicalFeature.h"

#define CONSUMER_API __attribute__((visibility("default")))

/// A new chamfer with one reference, the caller's.
CONSUMER_API ZYMIMmiMechanicalFeature* CreateChamfer(const char* iName, int iId);
