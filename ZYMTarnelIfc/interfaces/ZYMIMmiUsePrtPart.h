/// @file
/// Access to a part: its bodies, its features and its editing context.
#pragma once

#include "ZYMInterfaceDeclare.h"

class ZYMListValZYMIMmiMechanicalFeature_var;

/// Access to a part: its bodies, its features and its editing context.
///
/// \zyminterface{ZYMIMmiUsePrtPart}
///
/// \zymimplementing{ZYMIMmiUsePrtPart}
class ZYM_TARNELIFC_API ZYMIMmiUsePrtPart : public ZYMBaseUnknown {
  ZYM_DECLARE_INTERFACE(ZYMIMmiUsePrtPart)

  /// The part object itself.
  virtual HRESULT GetPart(ZYMBaseUnknown_var& oPart) const = 0;
  /// The part's name; never null.
  virtual const char* GetPartName() const = 0;
  /// The body that holds the part's main result.
  virtual HRESULT GetMainBody(ZYMBaseUnknown_var& oBody) const = 0;
  /// Number of bodies of the part.
  virtual int GetBodyCount() const = 0;
  /// The body at the 1-based position `iPos`.
  virtual HRESULT GetBody(int iPos, ZYMBaseUnknown_var& oBody) const = 0;
  /// Appends every feature of the part to `ioFeatures`, in build order.
  virtual HRESULT GetAllFeatures(ZYMListValZYMIMmiMechanicalFeature_var& ioFeatures) const = 0;
  /// The feature after which new features are inserted.
  virtual HRESULT GetCurrentFeature(ZYMBaseUnknown_var& oFeature) const = 0;
  /// Makes `iFeature` the current feature.
  virtual HRESULT SetCurrentFeature(const ZYMBaseUnknown_var& iFeature) = 0;
  /// The tool in which new features are created.
  virtual HRESULT GetCurrentTool(ZYMBaseUnknown_var& oTool) const = 0;
  /// Makes `iTool` the current tool.
  virtual HRESULT SetCurrentTool(const ZYMBaseUnknown_var& iTool) = 0;
  /// Rebuilds every out-of-date feature of the part.
  virtual HRESULT Update() = 0;
  /// 1 when every feature of the part is up to date.
  virtual int IsUpToDate() const = 0;
};

ZYM_DECLARE_INTERFACE_GLOBALS(ZYMIMmiUsePrtPart);
