// Identity of interface ZYMIMmiMechanicalFeature.
#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMTarnelIfcInternal.h"

// The fields run 32, 16 and 16 bits, then eight single bytes, in that order.
ZYM_IMPLEMENT_INTERFACE(ZYMIMmiMechanicalFeature, 0xBB7A133F, 0xD4EB, 0x45EF, 0x97, 0xB3, 0x62,
                        0x2A, 0xCB, 0x62, 0x9B, 0x9E)
