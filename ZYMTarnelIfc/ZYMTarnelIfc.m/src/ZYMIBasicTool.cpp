// Identity of interface ZYMIBasicTool.
#include "ZYMIBasicTool.h"
#include "ZYMTarnelIfcInternal.h"

// Binds the interface name to a 128-bit identifier, given as eleven fields.
ZYM_IMPLEMENT_INTERFACE(ZYMIBasicTool, 0x7C779326, 0x6F50, 0x11D2, 0xAD, 0xEF, 0x00, 0x80, 0x5F,
                        0x9B, 0xA2, 0xF6)
