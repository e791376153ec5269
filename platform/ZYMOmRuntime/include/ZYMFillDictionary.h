// The interface dictionary: interface identifier to meta-object.
#pragma once

#include "ZYMComTypes.h"
#include "ZYMOmRuntimeExport.h"

class ZYMMetaClass;

class ZYM_OMRUNTIME_API ZYMFillDictionary {
public:
  /// Records `iMeta` for `iIID`, replacing an earlier record; true when the pair is new.
  static bool Register(const IID& iIID, const ZYMMetaClass* iMeta);
  /// The meta-object recorded for `iIID`, or null.
  static const ZYMMetaClass* Lookup(const IID& iIID);

  using Visitor = void (*)(const IID& iIID, const ZYMMetaClass* iMeta, void* iContext);
  /// Visits every record in the order of first registration; answers how many.
  static int ForEach(Visitor iVisitor, void* iContext);
};
