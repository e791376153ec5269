// Mechanical features for the benchmarks. They live in a library of their own so that every
// AddRef, Release and QueryInterface crosses a module boundary, as it does in the host.
#pragma once

#include "ZYMBenchObjectsExport.h"

#include "ZYMIMmiMechanicalFeature.h"

#include <cstddef>
#include <vector>

/// `iCount` new features with the identifiers `iFirstId`, `iFirstId` + 1, ... in that order;
/// each is held only by the returned smart pointer.
ZYM_BENCHOBJECTS_API std::vector<ZYMIMmiMechanicalFeature_var> ZYMBenchMakeFeatures(int iCount,
                                                                                    int iFirstId);

/// The bytes that one placed feature takes.
ZYM_BENCHOBJECTS_API std::size_t ZYMBenchPlacedFeatureSize();

/// As ZYMBenchMakeFeatures, the features built one every `iStride` bytes from `ioStorage`, which
/// the caller keeps until the last of them is released: their release frees no memory.
/// `iStride` is at least ZYMBenchPlacedFeatureSize(); it and `ioStorage` are multiples of 16.
ZYM_BENCHOBJECTS_API std::vector<ZYMIMmiMechanicalFeature_var>
ZYMBenchPlaceFeatures(int iCount, int iFirstId, char* ioStorage, std::size_t iStride);

/// Orders features by identifier, null first: the comparison the list sorts with, and the
/// contract limit's std::sort through the same pointer.
ZYM_BENCHOBJECTS_API int ZYMBenchCompareById(ZYMIMmiMechanicalFeature_var* iLeft,
                                             ZYMIMmiMechanicalFeature_var* iRight);

/// The element at 1-based position `iPosition` of `iFeatures`, checked as the list checks its
/// positions (a bad one aborts); out of line, so that each read is a call into this module.
ZYM_BENCHOBJECTS_API const ZYMIMmiMechanicalFeature_var&
ZYMBenchElementAt(const std::vector<ZYMIMmiMechanicalFeature_var>& iFeatures, int iPosition);
