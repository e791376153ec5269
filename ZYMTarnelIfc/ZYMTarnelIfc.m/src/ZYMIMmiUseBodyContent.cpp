// Identity of interface ZYMIMmiUseBodyContent.
#include "ZYMIMmiUseBodyContent.h"
#include "ZYMTarnelIfcInternal.h"

// Field order is part of the value: swapping two unequal bytes yields another identifier.
ZYM_IMPLEMENT_INTERFACE(ZYMIMmiUseBodyContent, 0xED675DA0, 0xFDDB, 0x4105, 0xA0, 0xA1, 0xD7, 0x69,
                        0x41, 0x2F, 0xCF, 0x7F)
