/// @file
/// The interfaces this library publishes, listed once. The registration table, the
/// implementer's check and every test that goes over the interfaces take them from here.
///
/// Adding an interface: its header and its source, then its header's inclusion in this file and
/// its row in #ZYM_TARNELIFC_INTERFACES, both in the alphabetical order of the names.
#pragma once

#include "ZYMIBasicTool.h"
#include "ZYMIBodyRequest.h"
#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMIMmiUseBodyContent.h"
#include "ZYMIMmiUsePrtPart.h"
#include "ZYMIMmiViewServices.h"
#include "ZYMIPartRequest.h"

/// Expands `X(I)` once per published interface `I`, in the alphabetical order of the names,
/// which is the order of the library's registration table: the runtime calls the entries, and
/// creates the meta-objects, in this order.
#define ZYM_TARNELIFC_INTERFACES(X)                                                                \
  X(ZYMIBasicTool)                                                                                 \
  X(ZYMIBodyRequest)                                                                               \
  X(ZYMIMmiMechanicalFeature)                                                                      \
  X(ZYMIMmiUseBodyContent)                                                                         \
  X(ZYMIMmiUsePrtPart)                                                                             \
  X(ZYMIMmiViewServices)                                                                           \
  X(ZYMIPartRequest)

/// One for interface `I`: what #ZYM_TARNELIFC_INTERFACE_COUNT adds up.
#define ZYM_TARNELIFC_INTERFACE_ONE(I) +1

/// The number of published interfaces, a constant expression: the registration table has one
/// entry per interface between its two markers.
#define ZYM_TARNELIFC_INTERFACE_COUNT (0 ZYM_TARNELIFC_INTERFACES(ZYM_TARNELIFC_INTERFACE_ONE))
