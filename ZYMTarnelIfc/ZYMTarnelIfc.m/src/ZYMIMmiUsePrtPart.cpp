// Identity of interface ZYMIMmiUsePrtPart.
#include "ZYMIMmiUsePrtPart.h"
#include "ZYMTarnelIfcInternal.h"

// The name and its eleven numbers belong together; a copied line needs both changed.
ZYM_IMPLEMENT_INTERFACE(ZYMIMmiUsePrtPart, 0xFA608EB9, 0xE0D1, 0x4B95, 0xBC, 0x16, 0x2C, 0x68, 0x89,
                        0xC1, 0x71, 0x71)
