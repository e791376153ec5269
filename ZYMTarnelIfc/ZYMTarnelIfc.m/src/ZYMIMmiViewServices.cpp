// Identity of interface ZYMIMmiViewServices.
#include "ZYMIMmiViewServices.h"
#include "ZYMTarnelIfcInternal.h"

// Leading zeros carry no weight here: 0x0A is one whole byte of the identifier.
ZYM_IMPLEMENT_INTERFACE(ZYMIMmiViewServices, 0x8E3FEBEE, 0xC287, 0x4D32, 0x9C, 0x80, 0xCD, 0x0A,
                        0xF0, 0x5C, 0xE1, 0x8D)
