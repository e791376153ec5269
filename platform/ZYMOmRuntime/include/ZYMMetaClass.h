/// @file
/// Class descriptors (meta-objects) and the calls that create them.
#pragma once

#include "ZYMComTypes.h"
#include "ZYMOmRuntimeExport.h"

/// Describes one class of the object model. Meta-objects belong to the runtime, which creates
/// them through plx::internal::fct_InitMetaObjectItf and never frees them.
///
/// Invariant: the texts are the runtime's own copies, so a meta-object outlives the library
/// that asked for it.
class ZYM_OMRUNTIME_API ZYMMetaClass {
public:
  /// The class name; read directly by the interfaces' ClassName(). Never null.
  const char* _ClassName;

  /// The identifier of the class.
  const IID& GetClassId() const { return _ClassId; }
  /// The name of the library that defines the class. Never null.
  const char* GetLibraryName() const { return _LibraryName; }
  /// The meta-object of the base class; null for the root class.
  const ZYMMetaClass* GetBase() const { return _Base; }
  /// True once fct_InitMetaObjectItfEpilog has completed it.
  bool IsComplete() const { return _Complete; }

  ZYMMetaClass(const ZYMMetaClass&) = delete;            ///< Not copyable: one per class.
  ZYMMetaClass& operator=(const ZYMMetaClass&) = delete; ///< Not copyable: one per class.

private:
  friend struct ZYMMetaClassFactory;
  ZYMMetaClass(const IID& iClassId, const ZYMMetaClass* iBase, const char* iClassName,
               const char* iLibraryName);
  ~ZYMMetaClass();

  IID _ClassId;
  const char* _LibraryName;  // never null
  const ZYMMetaClass* _Base; // null for the root class only
  bool _Complete;            // set by the epilog
};

namespace plx {
namespace internal {

/// Creates the meta-object of an interface; never returns null.
ZYM_OMRUNTIME_API ZYMMetaClass* fct_InitMetaObjectItf(const IID& iIID, ZYMMetaClass* iBase,
                                                      const char* iClassName,
                                                      const char* iLibraryName);
/// Completes a meta-object made by fct_InitMetaObjectItf.
ZYM_OMRUNTIME_API void fct_InitMetaObjectItfEpilog(ZYMMetaClass& ioMeta, const char* iLibraryName,
                                                   const IID& iIID);

} // namespace internal
} // namespace plx
