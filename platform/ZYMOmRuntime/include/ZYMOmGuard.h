// The runtime's one lock for meta-object creation.
#pragma once

#include "ZYMOmRuntimeExport.h"

namespace plx {
namespace internal {

/// Holds the process-wide object-model lock for its lifetime. The lock is recursive: the
/// runtime calls made while it is held may take it again.
class ZYM_OMRUNTIME_API om_guard {
public:
  om_guard();
  ~om_guard();
  om_guard(const om_guard&) = delete;
  om_guard& operator=(const om_guard&) = delete;
};

} // namespace internal
} // namespace plx
