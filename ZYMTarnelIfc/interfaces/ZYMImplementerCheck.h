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

#include <exception>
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

/// Thrown inside a run once a call of the object has thrown: its finding is written, and the
/// run does nothing more but give back what it took.
struct Stop {};

/// The answer to one query: the interface pointer, holding one reference on the object's count.
struct Answer {
  IUnknown* Pointer = nullptr; ///< null when the object refused
  bool CountsRight = false;    ///< AddRef and Release through it move the object's count by one
};

/// One run of the check on one object. It reads the object's count from the ZYMBaseUnknown part
/// of the pointer it was given, or of the implementation GetImpl answers when AddRef moves that
/// one instead (GetRefCount, which calls nothing of the object), and judges every
/// answer of AddRef and Release against that count: no answer decides how often it calls
/// Release. It releases only references it has measured being added, never below the count it
/// found, and releases through a pointer only once Release through it has been seen to take
/// exactly one reference; its first Release comes with two references of its own on the count,
/// so that one taking two still leaves the object alive.
class Run {
public:
  /// Checks `iObject`, writing to `oFindings`.
  Run(IUnknown* iObject, ZYMImplementerFindings& oFindings)
      : _Object(iObject), _Counter(AsBase(iObject)), _Start(_Counter->GetRefCount()),
        _Findings(oFindings) {}
  /// Gives back the object made for comparison.
  ~Run() {
    if (_Stranger)
      _Stranger->Release();
  }
  Run(const Run&) = delete;            ///< One run per check.
  Run& operator=(const Run&) = delete; ///< One run per check.

  /// Takes the check's own reference, checking the object's AddRef and Release on the way.
  /// False when they do not count one each: nothing else is then safe to call, and the run has
  /// given back whatever it could.
  bool Guard() {
    Steps([&] {
      ZYMBaseUnknown* implementation = Call("", "GetImpl", [&] { return _Counter->GetImpl(); });
      if (!AddOne(implementation != _Counter ? implementation : nullptr) || !AddOne())
        return;
      const unsigned long taken = Count();
      const unsigned long answer = ReleaseOne();
      const unsigned long left = Count();
      if (left + 1 == taken) {
        CheckAnswer("", "Release", answer, left);
        _ReleaseTakesOne = true;
        _Guarded = true;
        return;
      }
      const std::string stops = "; the check stops, with the count at " + std::to_string(left) +
                                " where it found " + std::to_string(_Start);
      if (left == taken)
        Fail("Release does not count: the count stays at " + std::to_string(left) + stops);
      else
        Fail("Release took the count from " + std::to_string(taken) + " to " +
             std::to_string(left) + "; it must give back exactly one reference" + stops);
    });
    if (!_Guarded)
      GiveBack();
    return _Guarded;
  }

  /// The object's identity: it must answer one for CLSID_ZYMBaseUnknown.
  void CheckIdentity() {
    Steps([&] {
      Answer identity = Query(_Object, CLSID_ZYMBaseUnknown, "CLSID_ZYMBaseUnknown");
      _Identity = identity.Pointer;
      if (!_Identity)
        Fail("CLSID_ZYMBaseUnknown: the object answers no identity; the list compares elements "
             "by that answer");
      Release(identity);
    });
  }

  /// An interface, when the object answers it: its counts, its identity, IsEqual and a cast
  /// through its smart pointer `IVar`.
  template <class IVar>
  void CheckInterface(const IID& iIID, const char* iName) {
    Steps([&] {
      if (_Identity)
        CheckAnswered<IVar>(iIID, iName);
    });
  }

  /// Gives back the check's own reference, and whatever a stopped step left added, and answers
  /// the findings.
  ZYMImplementerFindings Finish() {
    GiveBack();
    return _Findings;
  }

private:
  template <class IVar>
  void CheckAnswered(const IID& iIID, const std::string& iName) {
    Answer answer = Query(_Object, iIID, iName);
    if (!answer.CountsRight) {
      Release(answer);
      return;
    }
    IUnknown* pointer = answer.Pointer;
    const std::string asked = iName + ", asked for its identity";
    Answer identity = Query(pointer, CLSID_ZYMBaseUnknown, asked);
    if (!identity.Pointer)
      Fail(iName + ": answers no identity for CLSID_ZYMBaseUnknown; every interface of one "
                   "object must answer the same pointer");
    else if (identity.Pointer != _Identity)
      Fail(iName + ": answers another identity for CLSID_ZYMBaseUnknown than the object; every "
                   "interface of one object must answer the same pointer");
    Release(identity);
    if (!IsEqual(iName, pointer, _Identity) || !IsEqual(iName, _Identity, pointer))
      Fail(iName + ": IsEqual answers 0 against the object's own identity; override GetImpl so "
                   "that every interface answers the same implementation");
    if (IsEqual(iName, &Stranger(), pointer) || IsEqual(iName, pointer, &Stranger()))
      Fail(iName + ": IsEqual answers 1 against another object");
    const unsigned long beforeCast = Count();
    {
      // The cast queries the object again and releases through what it got: the pointer whose
      // counting was just measured, unless the object answers differently now: then the
      // cast's reference stays where it went rather than go back through a pointer not
      // measured.
      const std::string cast = iName + "_var";
      alignas(IVar) unsigned char storage[sizeof(IVar)];
      IVar* held = Call(cast, "the cast", [&] { return new (storage) IVar(_Object); });
      if (held->GetIUnknown() != pointer) {
        Fail(cast + ": the cast from the object holds another pointer than the query answered");
      } else {
        Answer castIdentity = Query(pointer, CLSID_ZYMBaseUnknown, asked);
        if (castIdentity.Pointer != _Identity)
          Fail(cast + ": the cast from the object holds another identity than the object");
        Release(castIdentity);
        Call(cast, "the cast's release", [&] {
          held->~IVar();
          return 0;
        });
      }
      const unsigned long afterCast = Count();
      if (afterCast != beforeCast)
        Fail(cast + ": the cast and its release changed the count by " +
             Delta(beforeCast, afterCast));
    }
    Restore(beforeCast);
    Release(answer);
  }

  // Runs one step of the check, unless an earlier one stopped it; a call that throws stops it.
  template <class Step>
  void Steps(Step iStep) {
    if (_Stopped)
      return;
    try {
      iStep();
    } catch (const Stop&) {
      _Stopped = true;
    }
  }

  // The result of `iCall()`, a call of the object named `iCall` (through `iWhat`, "" for the
  // object itself); when it throws, the finding says so and the run stops.
  template <class Calling>
  auto Call(const std::string& iWhat, const char* iName, Calling iCall) -> decltype(iCall()) {
    const std::string call = iWhat.empty() ? iName : iWhat + ": " + iName;
    try {
      return iCall();
    } catch (const std::exception& iError) {
      const char* text = iError.what();
      Fail(call + " throws: " + (text ? text : "an std::exception whose what() is null"));
    } catch (...) {
      Fail(call + " throws something that is not an std::exception");
    }
    throw Stop();
  }

  // One AddRef through the object: true when it added exactly one reference, else the finding
  // is written. `iImplementation`, when given, is the part GetImpl answered: an object whose
  // AddRef moves that part's count instead of its own keeps its references there, and from then
  // on the check reads that count.
  bool AddOne(ZYMBaseUnknown* iImplementation = nullptr) {
    unsigned long before = Count();
    const unsigned long elsewhere = iImplementation ? iImplementation->GetRefCount() : 0;
    const unsigned long answer = Call("", "AddRef", [&] { return _Object->AddRef(); });
    if (iImplementation && Count() == before && iImplementation->GetRefCount() != elsewhere) {
      _Counter = iImplementation;
      _Start = before = elsewhere;
    }
    const unsigned long after = Count();
    if (after == before + 1) {
      CheckAnswer("", "AddRef", answer, after);
      return true;
    }
    if (after == before)
      Fail("AddRef does not count: the count stays at " + std::to_string(after) +
           "; the check stops before any Release");
    else
      Fail("AddRef added " + Delta(before, after) + " references; it must add exactly one");
    return false;
  }

  // An answer of AddRef or Release that is not the count the call left is a finding about that
  // call, once per pointer and call.
  void CheckAnswer(const std::string& iWhat, const char* iName, unsigned long iAnswer,
                   unsigned long iCount) {
    if (iAnswer == iCount)
      return;
    const std::string call = iWhat.empty() ? iName : iWhat + ": " + iName;
    for (const std::string& reported : _WrongAnswers)
      if (reported == call)
        return;
    _WrongAnswers.push_back(call);
    Fail(call + " answers " + std::to_string(iAnswer) + ", not the count it leaves (" +
         std::to_string(iCount) + ")");
  }

  // Queries `iPointer` for `iIID` and checks the answer and the counts. The object's count
  // holds exactly one reference for the answer afterwards, whatever the query added.
  Answer Query(IUnknown* iPointer, const IID& iIID, const std::string& iWhat) {
    const unsigned long before = Count();
    void* raw = nullptr;
    const HRESULT result =
        Call(iWhat, "QueryInterface", [&] { return iPointer->QueryInterface(iIID, &raw); });
    const unsigned long after = Count();
    Answer answer;
    if (result != S_OK || !raw) {
      if (result == S_OK)
        Fail(iWhat + ": QueryInterface answers S_OK with a null pointer");
      else if (raw)
        Fail(iWhat + ": a refused QueryInterface fills the out-pointer; it must leave it null");
      if (after != before)
        Fail(iWhat + ": a refused QueryInterface changed the count by " + Delta(before, after));
      Restore(before);
      return answer;
    }
    answer.Pointer = static_cast<IUnknown*>(raw);
    if (after != before + 1)
      Fail(iWhat + ": QueryInterface added " + Delta(before, after) +
           " references; it must add exactly one");
    Restore(before + 1);
    answer.CountsRight = answer.Pointer == _Object || CountsThrough(answer.Pointer, iWhat);
    return answer;
  }

  // Whether AddRef and Release through `iPointer` move the object's count by one each. Gives
  // back what it took through whichever count took it, never below where it found it.
  bool CountsThrough(IUnknown* iPointer, const std::string& iWhat) {
    ZYMBaseUnknown* own = AsBase(iPointer);
    const unsigned long ownBefore = own->GetRefCount();
    const unsigned long before = Count();
    const unsigned long first = Call(iWhat, "AddRef", [&] { return iPointer->AddRef(); });
    const unsigned long moved = Count();
    if (moved == before + 1) {
      CheckAnswer(iWhat, "AddRef", first, moved);
      const unsigned long answered = Call(iWhat, "Release", [&] { return iPointer->Release(); });
      const unsigned long after = Count();
      if (after == before) {
        CheckAnswer(iWhat, "Release", answered, after);
        return true;
      }
      Fail(iWhat + ": Release took the count from " + std::to_string(moved) + " to " +
           std::to_string(after) + "; it must give back exactly one reference");
      Restore(before);
      return false;
    }
    if (moved != before) {
      Fail(iWhat + ": AddRef added " + Delta(before, moved) +
           " references to the object's count; it must add exactly one");
      Restore(before);
      return false;
    }
    // The object's count did not move: the pointer counts on its own, or not at all.
    if (own == _Counter || own->GetRefCount() != ownBefore + 1) {
      Fail(iWhat + ": AddRef does not count");
      return false;
    }
    Fail(iWhat + ": the interface pointer counts its references apart from the object; all "
                 "interfaces of one object must share one count");
    // Its own count is one above where it was, at least 2: the release leaves it alive.
    Call(iWhat, "Release", [&] { return iPointer->Release(); });
    return false;
  }

  // IsEqual of `iLeft` against `iRight`.
  int IsEqual(const std::string& iWhat, IUnknown* iLeft, IUnknown* iRight) {
    return Call(iWhat, "IsEqual", [&] { return AsBase(iLeft)->IsEqual(AsBase(iRight)); });
  }

  // Gives back the reference an answer holds: through its own pointer when that counts right,
  // else through the object.
  void Release(const Answer& iAnswer) {
    if (!iAnswer.Pointer)
      return;
    if (iAnswer.CountsRight)
      Call("", "Release", [&] { return iAnswer.Pointer->Release(); });
    else
      ReleaseOne();
  }

  // The object's count, read without calling the object.
  unsigned long Count() const { return _Counter->GetRefCount(); }

  // One Release through the object; its answer. One that throws is not called again.
  unsigned long ReleaseOne() {
    try {
      return Call("", "Release", [&] { return _Object->Release(); });
    } catch (const Stop&) {
      _ReleaseTakesOne = false;
      _ReleaseThrew = true;
      throw;
    }
  }

  // Brings the object's count back to `iWanted`, at least where the check found it, through
  // the object's own pointer: one call at a time, stopping as soon as a call does not move the
  // count by exactly one.
  void Restore(unsigned long iWanted) {
    for (unsigned long now = Count(); now != iWanted; now = Count()) {
      if (now < iWanted) {
        Call("", "AddRef", [&] { return _Object->AddRef(); });
        if (Count() != now + 1)
          return;
      } else {
        if (!_ReleaseTakesOne || now <= _Start)
          return;
        ReleaseOne();
        if (Count() != now - 1)
          return;
      }
    }
  }

  // Gives back every reference above the count the check found, as long as each Release
  // takes exactly one; the first Release comes only with two references above it.
  void GiveBack() {
    try {
      for (unsigned long now = Count(); now > _Start; now = Count()) {
        if (_ReleaseThrew || (!_ReleaseTakesOne && now < _Start + 2))
          return;
        ReleaseOne();
        const unsigned long after = Count();
        if (after + 1 != now)
          return;
        _ReleaseTakesOne = true;
      }
    } catch (const Stop&) {
      _Stopped = true;
    }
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

  IUnknown* _Object;                      // checked; the caller holds a reference throughout
  ZYMBaseUnknown* _Counter;               // the part whose count is read: _Object's own, or the
                                          // implementation's when AddRef moves that one instead
  unsigned long _Start;                   // _Counter's count when the check began; never
                                          // released below
  ZYMImplementerFindings& _Findings;      // where the messages go
  bool _Guarded = false;                  // the check holds one reference of its own on _Object
  bool _ReleaseTakesOne = false;          // Release through _Object was seen taking exactly one
  bool _ReleaseThrew = false;             // Release through _Object threw: it is not called again
  bool _Stopped = false;                  // a call threw: nothing more is called but releases
  IUnknown* _Identity = nullptr;          // the object's answer for CLSID_ZYMBaseUnknown, unowned
  ZYMBaseUnknown* _Stranger = nullptr;    // owns its one reference when not null
  std::vector<std::string> _WrongAnswers; // the calls whose wrong answer was reported
};

} // namespace zym_implementer_check

/// Checks the rules the feature list and the smart pointers rely on, on `iObject` (which the
/// caller holds a reference to):
/// - AddRef and Release through the object and through every interface it answers add and give
///   back exactly one reference, on the one count all its interfaces share;
/// - the object answers an identity for CLSID_ZYMBaseUnknown, and every interface of this
///   library that it answers (those ZYMTarnelIfcInterfaces.h lists) answers the same one;
/// - each successful QueryInterface adds exactly one reference; a refused one adds none and
///   leaves the out-pointer null;
/// - IsEqual answers 1 between each interface and the identity and 0 against another object;
/// - a cast through each interface's smart pointer (ZYMIMmiMechanicalFeature_var...) holds the
///   same identity and leaves the count as it was.
///
/// Every fault above gives its message without destroying the object. The check reads the
/// object's count from the ZYMBaseUnknown part of `iObject`, or of the implementation its GetImpl
/// answers when AddRef moves that one instead (GetRefCount): the part that holds the count, as in
/// the guide's objects, whichever interface pointer the creator gives. It judges every answer of
/// AddRef and Release against that count, and a wrong answer is a finding about the call that gave
/// it. It calls Release only to give back references it has measured being added, never below the
/// count it found, and through a pointer only once Release through it was seen to take one. A call
/// that throws (QueryInterface, AddRef, Release, IsEqual, and GetImpl or a cast through them) is a
/// finding naming the call; the check then gives back what it took and returns. The count is back
/// where it was when the check returns, except after a Release through the object that does not
/// count or throws: the check then says so and leaves the references it could not give back.
///
/// What it cannot survive, and what a test does instead:
/// - a Release that destroys the object while references remain, at whatever count: no order of
///   probes is safe; step through one AddRef / Release pair under the debugger instead;
/// - an object already destroyed when the check is called, as happens when its first query adds
///   no reference and its creator wraps it in a smart pointer and releases its own reference:
///   run the check while the creator still holds its reference, before handing it out.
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
  return run.Finish();
}
