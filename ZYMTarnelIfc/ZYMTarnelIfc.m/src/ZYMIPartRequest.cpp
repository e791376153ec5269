// Identity of interface ZYMIPartRequest.
#include "ZYMIPartRequest.h"
#include "ZYMTarnelIfcInternal.h"

// Shares its last ten fields with ZYMIBodyRequest; only 0xEF04261C tells them apart.
ZYM_IMPLEMENT_INTERFACE(ZYMIPartRequest, 0xEF04261C, 0x12A1, 0x11D3, 0xB6, 0x66, 0x00, 0x60, 0x94,
                        0xEB, 0x7E, 0x43)
