/// @file
/// A check that a module's own tests run on one of its objects: does the object keep the rules
/// that the feature list and the smart pointers rely on? Header-only; it needs no test
/// framework and adds nothing to the library.
///
/// Call ZYMCheckImplementer() on each kind of object the module makes and fail the test on any
/// message: with GoogleTest, `EXPECT_TRUE(findings.Ok()) << findings.Text()`. The rest of the
/// header is its working parts.
#pragma once

#include "ZYMIBasicTool.h"
#include "ZYMIBodyRequest.h"
#include "ZYMIMmiMechanicalFeature.h"
#include "ZYMIMmiUseBodyContent.h"
#include "ZYMIMmiUsePrtPart.h"
#include "ZYMIMmiViewServices.h"
#include "ZYMIPartRequest.h"

#include <string>
#include <vector>

/// What ZYMCheckImplementer found: one message per broken rule, in the order checked.
struct ZYMImplementerFindings {
  std::vector<std::string> Messages; ///< empty when the object keeps every rule

  /// True when the object keeps every rule.
  bool Ok() const { return Messages.empty(); }
  /// The messages, one per line; "" when there are none.
  std::string Text() const {
    std::string text;
    for (const std::string& message : Messages)
      text += message + "\n";
    return text;
  }
};

/// The working parts of ZYMCheckImplementer().
namespace zym_implementer_check {

/// The references an object holds, read from AddRef's answer (ZYMBaseUnknown answers the new
/// count) and given back at once.
inline unsigned long CountOf(IUnknown* iObject) {
  const unsigned long count = iObject->AddRef() - 1;
  iObject->Release();
  return count;
}

/// An interface pointer seen as the object-model root class it derives from.
inline ZYMBaseUnknown* AsBase(IUnknown* iPointer) {
  return static_cast<ZYMBaseUnknown*>(static_cast<IDispatch*>(iPointer));
}

/// The answer to one query: the interface pointer, holding one reference on the object's count,
/// and whether the query counted as it must (when not, the pointer is not released itself).
struct Answer {
  IUnknown* Pointer = nullptr; ///< null when the object refused
  bool CountsRight = false;    ///< one reference added, on the count the object shares
};

/// One run of the check on one object, which the caller holds a reference to throughout; the
/// object's own pointer is the count every measurement trusts.
class Run {
public:
  /// Checks `iObject`, writing to `oFindings`.
  Run(IUnknown* iObject, ZYMImplementerFindings& oFindings)
      : _Object(iObject), _Findings(oFindings) {}
  /// Releases the object it made for comparison.
  ~Run() {
    if (_Stranger)
      _Stranger->Release();
  }
  Run(const Run&) = delete;            ///< One run per check.
  Run& operator=(const Run&) = delete; ///< One run per check.

  /// The object's identity: it must answer one for CLSID_ZYMBaseUnknown.
  void CheckIdentity() {
    Answer identity = Query(_Object, CLSID_ZYMBaseUnknown, "CLSID_ZYMBaseUnknown");
    _Identity = identity.Pointer;
    if (!_Identity)
      Fail("CLSID_ZYMBaseUnknown: the object answers no identity; the list compares elements by "
           "that answer");
    else
      Release(identity, "CLSID_ZYMBaseUnknown");
  }

  /// An interface, when the object answers it: its counts, its identity, IsEqual and a cast
  /// through its smart pointer `IVar`.
  template <class IVar>
  void CheckInterface(const IID& iIID, const char* iName) {
    if (!_Identity)
      return;
    const std::string name = iName;
    Answer answer = Query(_Object, iIID, name);
    if (!answer.Pointer || !answer.CountsRight) {
      Release(answer, name);
      return;
    }
    IUnknown* pointer = answer.Pointer;
    const std::string asked = name + ", asked for its identity";
    Answer identity = Query(pointer, CLSID_ZYMBaseUnknown, asked);
    if (!identity.Pointer)
      Fail(name + ": answers no identity for CLSID_ZYMBaseUnknown; every interface of one "
                  "object must answer the same pointer");
    else if (identity.Pointer != _Identity)
      Fail(name + ": answers another identity for CLSID_ZYMBaseUnknown than the object; every "
                  "interface of one object must answer the same pointer");
    Release(identity, asked);
    if (!AsBase(pointer)->IsEqual(AsBase(_Identity)) ||
        !AsBase(_Identity)->IsEqual(AsBase(pointer)))
      Fail(name + ": IsEqual answers 0 against the object's own identity; override GetImpl so "
                  "that every interface answers the same implementation");
    if (Stranger().IsEqual(AsBase(pointer)) || AsBase(pointer)->IsEqual(&Stranger()))
      Fail(name + ": IsEqual answers 1 against another object");
    const unsigned long beforeCast = Count();
    {
      IVar cast(_Object);
      IUnknown* held = cast.GetIUnknown();
      Answer castIdentity = held ? Query(held, CLSID_ZYMBaseUnknown, asked) : Answer();
      if (castIdentity.Pointer != _Identity)
        Fail(name + "_var: the cast from the object holds another identity than the object");
      Release(castIdentity, asked);
    }
    const unsigned long afterCast = Count();
    if (afterCast != beforeCast)
      Fail(name + "_var: the cast and its release changed the count by " +
           Delta(beforeCast, afterCast));
    Restore(afterCast, beforeCast);
    Release(answer, name);
  }

private:
  // Queries `iPointer` for `iIID` and checks the answer and the counts. Whatever the query
  // added, the answer holds exactly one reference on the object's count afterwards.
  Answer Query(IUnknown* iPointer, const IID& iIID, const std::string& iWhat) {
    const unsigned long before = Count();
    void* raw = nullptr;
    const HRESULT result = iPointer->QueryInterface(iIID, &raw);
    const unsigned long after = Count();
    Answer answer;
    if (result != S_OK || !raw) {
      if (result == S_OK)
        Fail(iWhat + ": QueryInterface answers S_OK with a null pointer");
      if (after != before)
        Fail(iWhat + ": a refused QueryInterface changed the count by " + Delta(before, after));
      Restore(after, before);
      return answer;
    }
    answer.Pointer = static_cast<IUnknown*>(raw);
    answer.CountsRight = after == before + 1;
    if (!answer.CountsRight)
      Fail(iWhat + ": QueryInterface added " + Delta(before, after) +
           " references; it must add exactly one");
    Restore(after, before + 1);
    // Read the count through the answer; give the probe back through whichever count took it.
    const unsigned long seen = answer.Pointer->AddRef() - 1;
    if (seen == before + 1) {
      _Object->Release();
    } else {
      answer.Pointer->Release();
      answer.CountsRight = false;
      Fail(iWhat + ": the interface pointer counts its references apart from the object; all "
                   "interfaces of one object must share one count");
    }
    return answer;
  }

  // Gives back the reference an answer holds: through its own pointer when it counts right,
  // checking Release, else through the object.
  void Release(const Answer& iAnswer, const std::string& iWhat) {
    if (!iAnswer.Pointer)
      return;
    if (!iAnswer.CountsRight) {
      _Object->Release();
      return;
    }
    const unsigned long before = Count();
    const unsigned long answered = iAnswer.Pointer->Release();
    const unsigned long after = Count();
    if (after + 1 != before)
      Fail(iWhat + ": Release took the count from " + std::to_string(before) + " to " +
           std::to_string(after) + "; it must give back exactly one reference");
    else if (answered != after)
      Fail(iWhat + ": Release answers " + std::to_string(answered) + ", not the count it leaves (" +
           std::to_string(after) + ")");
    Restore(after, before - 1);
  }

  unsigned long Count() { return CountOf(_Object); }

  // Brings the object's count from `iNow` back to `iWanted` where it can.
  void Restore(unsigned long iNow, unsigned long iWanted) {
    for (; iNow > iWanted; --iNow)
      _Object->Release();
    for (; iNow < iWanted; ++iNow)
      _Object->AddRef();
  }

  // An object of its own, to check that IsEqual does not take everything for the object.
  ZYMBaseUnknown& Stranger() {
    if (!_Stranger)
      _Stranger = new ZYMBaseUnknown();
    return *_Stranger;
  }

  static std::string Delta(unsigned long iBefore, unsigned long iAfter) {
    const long delta = static_cast<long>(iAfter) - static_cast<long>(iBefore);
    return (delta > 0 ? "+" : "") + std::to_string(delta);
  }

  void Fail(const std::string& iMessage) { _Findings.Messages.push_back(iMessage); }

  IUnknown* _Object;                   // checked; the caller holds a reference throughout
  ZYMImplementerFindings& _Findings;   // where the messages go
  IUnknown* _Identity = nullptr;       // the object's answer for CLSID_ZYMBaseUnknown, unowned
  ZYMBaseUnknown* _Stranger = nullptr; // owns its one reference when not null
};

} // namespace zym_implementer_check

/// Checks the rules the feature list and the smart pointers rely on, on `iObject` (which the
/// caller holds a reference to):
/// - the object answers an identity for CLSID_ZYMBaseUnknown, and every interface of this
///   library that it answers (ZYMIBasicTool ... ZYMIPartRequest) answers the same one;
/// - each successful QueryInterface adds exactly one reference, to the one count that all the
///   object's interfaces share, and Release gives it back;
/// - IsEqual answers 1 between each interface and the identity and 0 against another object;
/// - a cast through each interface's smart pointer (ZYMIMmiMechanicalFeature_var...) holds the
///   same identity and leaves the count as it was.
///
/// Like every object of the object model, the object and the interfaces it answers derive from
/// ZYMBaseUnknown. The object's count is back where it was when the check returns, even when a
/// query added more than one reference. An object whose AddRef, Release or QueryInterface is broken
/// badly enough to destroy itself early cannot be checked safely.
inline ZYMImplementerFindings ZYMCheckImplementer(IUnknown* iObject) {
  ZYMImplementerFindings findings;
  if (!iObject) {
    findings.Messages.push_back("the object is null");
    return findings;
  }
  zym_implementer_check::Run run(iObject, findings);
  run.CheckIdentity();
  run.CheckInterface<ZYMIBasicTool_var>(IID_ZYMIBasicTool, "ZYMIBasicTool");
  run.CheckInterface<ZYMIBodyRequest_var>(IID_ZYMIBodyRequest, "ZYMIBodyRequest");
  run.CheckInterface<ZYMIMmiMechanicalFeature_var>(IID_ZYMIMmiMechanicalFeature,
                                                   "ZYMIMmiMechanicalFeature");
  run.CheckInterface<ZYMIMmiUseBodyContent_var>(IID_ZYMIMmiUseBodyContent, "ZYMIMmiUseBodyContent");
  run.CheckInterface<ZYMIMmiUsePrtPart_var>(IID_ZYMIMmiUsePrtPart, "ZYMIMmiUsePrtPart");
  run.CheckInterface<ZYMIMmiViewServices_var>(IID_ZYMIMmiViewServices, "ZYMIMmiViewServices");
  run.CheckInterface<ZYMIPartRequest_var>(IID_ZYMIPartRequest, "ZYMIPartRequest");
  return findings;
}
