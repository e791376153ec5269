/// @file
/// A check that a module's own tests run on one of its objects: does the object keep the rules
/// that the feature list and the smart pointers rely on? Header-only; it needs no test
/// framework and adds nothing to the library.
///
/// Call ZYMCheckImplementer() on each kind of object the module makes, while its creator still
/// holds its reference, and fail the test on any message: with GoogleTest,
/// `EXPECT_TRUE(findings.Ok()) << findings.Text()`. The rest of the
/// header is its working parts.
#pragma once

#include "ZYMTarnelIfcInterfaces.h"

#include <new>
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

/// An interface pointer seen as the object-model root class it derives from.
inline ZYMBaseUnknown* AsBase(IUnknown* iPointer) {
  return static_cast<ZYMBaseUnknown*>(static_cast<IDispatch*>(iPointer));
}

/// The answer to one query: the interface pointer, holding one reference on the object's count.
struct Answer {
  IUnknown* Pointer = nullptr; ///< null when the object refused
  bool CountsRight = false;    ///< AddRef and Release through it move the object's count by one
};

/// One run of the check on one object. It trusts nothing it has not measured: it asks the
/// object's own AddRef twice before any Release, holds a reference of its own while it probes,
/// and releases through an interface pointer only once AddRef and Release through it have been
/// seen to move the object's one count by one. AddRef's answer, the new count, is the only
/// measurement; ZYMBaseUnknown answers it.
class Run {
public:
  /// Checks `iObject`, writing to `oFindings`.
  Run(IUnknown* iObject, ZYMImplementerFindings& oFindings)
      : _Object(iObject), _Findings(oFindings) {}
  /// Gives back the check's own reference and the object it made for comparison.
  ~Run() {
    if (_Guarded)
      _Object->Release();
    if (_Stranger)
      _Stranger->Release();
  }
  Run(const Run&) = delete;            ///< One run per check.
  Run& operator=(const Run&) = delete; ///< One run per check.

  /// Takes the check's own reference, checking the object's AddRef and Release on the way.
  /// False when they do not count one each: nothing else is then safe to call.
  bool Guard() {
    const unsigned long first = _Object->AddRef();
    const unsigned long second = _Object->AddRef();
    if (second == first) {
      Fail("AddRef does not count: two calls both answer " + std::to_string(first) +
           "; the check stops before any Release");
      return false;
    }
    if (second != first + 1) {
      Fail("AddRef answers " + std::to_string(first) + ", then " + std::to_string(second) +
           "; each call must add exactly one reference and answer the new count");
      // Give back what the two calls took, as long as Release answers one less each time.
      unsigned long now = second;
      for (unsigned long taken = 2 * (second - first); second > first && taken > 0; --taken)
        if (_Object->Release() != --now)
          break;
      return false;
    }
    const unsigned long released = _Object->Release();
    if (released == second - 1) {
      _Guarded = true;
      return true;
    }
    const unsigned long again = _Object->AddRef();
    if (again == second) { // Release counted and answered wrong: the count is still sound
      Fail("Release answers " + std::to_string(released) + ", not the count it leaves (" +
           std::to_string(second - 1) + ")");
      _Object->Release();
      _Guarded = true;
      return true;
    }
    const std::string stops = "; the check stops, with the count at " + std::to_string(again) +
                              " where it found " + std::to_string(first - 1);
    if (again == second + 1)
      Fail("Release does not count: the count stays at " + std::to_string(second) + stops);
    else
      Fail("Release took the count from " + std::to_string(second) + " to " +
           std::to_string(again - 1) + stops);
    return false;
  }

  /// The object's identity: it must answer one for CLSID_ZYMBaseUnknown.
  void CheckIdentity() {
    Answer identity = Query(_Object, CLSID_ZYMBaseUnknown, "CLSID_ZYMBaseUnknown");
    _Identity = identity.Pointer;
    if (!_Identity)
      Fail("CLSID_ZYMBaseUnknown: the object answers no identity; the list compares elements by "
           "that answer");
    Release(identity);
  }

  /// An interface, when the object answers it: its counts, its identity, IsEqual and a cast
  /// through its smart pointer `IVar`.
  template <class IVar>
  void CheckInterface(const IID& iIID, const char* iName) {
    if (!_Identity)
      return;
    const std::string name = iName;
    Answer answer = Query(_Object, iIID, name);
    if (!answer.CountsRight) {
      Release(answer);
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
    Release(identity);
    if (!AsBase(pointer)->IsEqual(AsBase(_Identity)) ||
        !AsBase(_Identity)->IsEqual(AsBase(pointer)))
      Fail(name + ": IsEqual answers 0 against the object's own identity; override GetImpl so "
                  "that every interface answers the same implementation");
    if (Stranger().IsEqual(AsBase(pointer)) || AsBase(pointer)->IsEqual(&Stranger()))
      Fail(name + ": IsEqual answers 1 against another object");
    const unsigned long beforeCast = Count();
    {
      // The cast queries the object again and releases through what it got: the pointer whose
      // counting was just measured, unless the object answers differently now: then the
      // cast's reference stays where it went rather than go back through a pointer not
      // measured.
      alignas(IVar) unsigned char storage[sizeof(IVar)];
      IVar* cast = new (storage) IVar(_Object);
      IUnknown* held = cast->GetIUnknown();
      if (held != pointer) {
        Fail(name + "_var: the cast from the object holds another pointer than the query "
                    "answered");
      } else {
        Answer castIdentity = Query(held, CLSID_ZYMBaseUnknown, asked);
        if (castIdentity.Pointer != _Identity)
          Fail(name + "_var: the cast from the object holds another identity than the object");
        Release(castIdentity);
        cast->~IVar();
      }
    }
    const unsigned long afterCast = Count();
    if (afterCast != beforeCast)
      Fail(name + "_var: the cast and its release changed the count by " +
           Delta(beforeCast, afterCast));
    Restore(afterCast, beforeCast);
    Release(answer);
  }

private:
  // Queries `iPointer` for `iIID` and checks the answer and the counts. The object's count
  // holds exactly one reference for the answer afterwards, whatever the query added.
  Answer Query(IUnknown* iPointer, const IID& iIID, const std::string& iWhat) {
    const unsigned long before = Count();
    void* raw = nullptr;
    const HRESULT result = iPointer->QueryInterface(iIID, &raw);
    const unsigned long after = Count();
    Answer answer;
    if (result != S_OK || !raw) {
      if (result == S_OK)
        Fail(iWhat + ": QueryInterface answers S_OK with a null pointer");
      else if (raw)
        Fail(iWhat + ": a refused QueryInterface fills the out-pointer; it must leave it null");
      if (after != before)
        Fail(iWhat + ": a refused QueryInterface changed the count by " + Delta(before, after));
      Restore(after, before);
      return answer;
    }
    answer.Pointer = static_cast<IUnknown*>(raw);
    if (after != before + 1)
      Fail(iWhat + ": QueryInterface added " + Delta(before, after) +
           " references; it must add exactly one");
    Restore(after, before + 1);
    answer.CountsRight = answer.Pointer == _Object || CountsThrough(answer.Pointer, iWhat);
    return answer;
  }

  // Whether AddRef and Release through `iPointer` move the object's count by one each. Gives
  // back what it took through whichever count took it, never taking a count it does not know
  // below where it found it.
  bool CountsThrough(IUnknown* iPointer, const std::string& iWhat) {
    const unsigned long before = Count();
    const unsigned long first = iPointer->AddRef();
    const unsigned long moved = Count();
    if (moved == before + 1) {
      if (first != moved)
        Fail(iWhat + ": AddRef answers " + std::to_string(first) + ", not the count it leaves (" +
             std::to_string(moved) + ")");
      const unsigned long answered = iPointer->Release();
      const unsigned long after = Count();
      if (after == before) {
        if (answered != after)
          Fail(iWhat + ": Release answers " + std::to_string(answered) +
               ", not the count it leaves (" + std::to_string(after) + ")");
        return true;
      }
      Fail(iWhat + ": Release took the count from " + std::to_string(moved) + " to " +
           std::to_string(after) + "; it must give back exactly one reference");
      Restore(after, before);
      return false;
    }
    if (moved != before) {
      Fail(iWhat + ": AddRef added " + Delta(before, moved) +
           " references to the object's count; "
           "it must add exactly one");
      Restore(moved, before);
      return false;
    }
    // The object's count did not move: the pointer counts on its own, or not at all.
    const unsigned long second = iPointer->AddRef();
    if (second == first) {
      Fail(iWhat + ": AddRef does not count");
      return false;
    }
    Fail(iWhat + ": the interface pointer counts its references apart from the object; all "
                 "interfaces of one object must share one count");
    // Its own count was first - 1 before; give back the two only where that leaves it above 0.
    if (second == first + 1 && first >= 2) {
      iPointer->Release();
      iPointer->Release();
    }
    return false;
  }

  // Gives back the reference an answer holds: through its own pointer when that counts right,
  // else through the object.
  void Release(const Answer& iAnswer) {
    if (!iAnswer.Pointer)
      return;
    if (iAnswer.CountsRight)
      iAnswer.Pointer->Release();
    else
      _Object->Release();
  }

  // The object's count, read from AddRef's answer; the check's own reference keeps the probe
  // from releasing the object.
  unsigned long Count() {
    const unsigned long count = _Object->AddRef() - 1;
    _Object->Release();
    return count;
  }

  // Brings the object's count from `iNow` back to `iWanted`, through the object's own
  // pointer, whose counting Guard() measured.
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
  bool _Guarded = false;               // the check holds one reference of its own on _Object
  IUnknown* _Identity = nullptr;       // the object's answer for CLSID_ZYMBaseUnknown, unowned
  ZYMBaseUnknown* _Stranger = nullptr; // owns its one reference when not null
};

} // namespace zym_implementer_check

/// Checks the rules the feature list and the smart pointers rely on, on `iObject` (which the
/// caller holds a reference to):
/// - AddRef and Release through the object and through every interface it answers add and give
///   back exactly one reference, on the one count all its interfaces share;
/// - the object answers an identity for CLSID_ZYMBaseUnknown, and every interface of this
///   library that it answers (ZYMIBasicTool ... ZYMIPartRequest) answers the same one;
/// - each successful QueryInterface adds exactly one reference; a refused one adds none and
///   leaves the out-pointer null;
/// - IsEqual answers 1 between each interface and the identity and 0 against another object;
/// - a cast through each interface's smart pointer (ZYMIMmiMechanicalFeature_var...) holds the
///   same identity and leaves the count as it was.
///
/// Every fault above gives its message without destroying the object: the check takes a
/// reference of its own once two AddRef calls have answered counts one apart, and releases
/// through a pointer only after measuring it. The count is back where it was when the check
/// returns, except after a Release through the object that does not count (or gives back more
/// than one): the check then stops and says where it leaves the count, 3 above where it found
/// it when Release does nothing. After an AddRef through the object that does not count,
/// it stops before calling Release at all.
///
/// What it cannot survive, and what a test does instead:
/// - a Release that destroys the object at any count: no order of probes is safe; step
///   through one AddRef / Release pair under the debugger instead;
/// - an object already destroyed when the check is called, as happens when its first query adds
///   no reference and its creator wraps it in a smart pointer and releases its own reference:
///   run the check while the creator still holds its reference, before handing it out;
/// - an AddRef that answers something other than the new count: the check measures nothing
///   else, and reports it as a counting fault.
inline ZYMImplementerFindings ZYMCheckImplementer(IUnknown* iObject) {
  ZYMImplementerFindings findings;
  if (!iObject) {
    findings.Messages.push_back("the object is null");
    return findings;
  }
  zym_implementer_check::Run run(iObject, findings);
  if (!run.Guard())
    return findings;
  run.CheckIdentity();
#define ZYM_CHECK_INTERFACE(I) run.CheckInterface<I##_var>(IID_##I, #I);
  ZYM_TARNELIFC_INTERFACES(ZYM_CHECK_INTERFACE)
#undef ZYM_CHECK_INTERFACE
  return findings;
}
