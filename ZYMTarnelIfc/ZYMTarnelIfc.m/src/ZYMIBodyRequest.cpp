// Identity of interface ZYMIBodyRequest.
#include "ZYMIBodyRequest.h"
#include "ZYMTarnelIfcInternal.h"

// Differs from ZYMIPartRequest's identifier only in the first 32-bit field, so compare that.
ZYM_IMPLEMENT_INTERFACE(ZYMIBodyRequest, 0xEBF15E18, 0x12A1, 0x11D3, 0xB6, 0x66, 0x00, 0x60, 0x94,
                        0xEB, 0x7E, 0x43)
