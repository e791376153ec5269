/// @file
/// A check that a module's own tests run on a comparison before handing it to QuickSort: does
/// it order the elements of a list as a strict weak ordering? Header-only; it needs no test
/// framework and adds nothing to the library.
///
/// Call ZYMCheckComparison() on a list that holds the kinds of element the module sorts (nulls
/// too, where its lists hold them) and fail the test on any message: with GoogleTest,
/// `EXPECT_TRUE(findings.Ok()) << findings.Text()`. On POSIX systems a comparison that passes
/// every question is then tried by QuickSort itself, in a child process (see
/// ZYMCheckComparison()). The rest of the header is its working parts.
#pragma once

#include "ZYMImplementerCheck.h"
#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

/// Up to this many elements, ZYMCheckComparison() asks every ordered pair four times and checks
/// every triple; beyond it, it checks samples of this many positions, drawn from its seed.
constexpr int ZYMComparisonCheckAllUpTo = 64;
/// How many samples ZYMCheckComparison() checks in a list longer than ZYMComparisonCheckAllUpTo.
constexpr int ZYMComparisonCheckSamples = 8;
/// How long, in milliseconds, ZYMCheckComparison() lets QuickSort run in its child process by
/// default before it stops it and reports that the sort does not return.
constexpr int ZYMComparisonCheckSortMilliseconds = 5000;

/// What ZYMCheckComparison found: one message per way the comparison breaks the ordering, each
/// naming the first positions that show it and how many pairs or triples show it in all; the
/// same kind of answer as the implementer's check gives.
using ZYMComparisonFindings = ZYMImplementerFindings;

/// The working parts of ZYMCheckComparison().
namespace zym_comparison_check {

/// The comparison's answer for one ordered pair: its sign, or that it threw.
enum class Sign : signed char {
  Less = -1,   ///< negative
  Equal = 0,   ///< zero
  Greater = 1, ///< positive
  Threw = 2    ///< no answer: the comparison threw
};

/// One way of breaking the ordering: the first case seen and how many were seen.
struct Kind {
  std::string First; ///< the first case, with its positions; empty while none was seen
  long Count = 0;    ///< how many pairs or triples show it
};

/// One check of one comparison over some positions of one list.
///
/// The list is the caller's: the comparison gets the addresses of its slots, as QuickSort gives
/// them, and may have captured that very list to read or edit it. The run holds a copy of each
/// element of its own (`_Held`), so that an element the comparison removes from the list stays
/// alive for the messages, and hands the comparison those copies as the elements QuickSort
/// holds outside the slots. After each call it compares the list with what it held before: its
/// size, where its slots are, each watched slot's pointer and its object's count; the first
/// difference is a finding, and the run calls the comparison no more.
class Run {
public:
  /// Checks `iCompare` over `ioList`, whose elements it hands to the comparison as QuickSort
  /// does.
  Run(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
      ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare)
      : _List(ioList), _Compare(iCompare), _Size(ioList.Size()), _Storage(ioList.Storage()),
        _Held(_Storage, _Storage + _Size) {
    for (const ZYMIMmiMechanicalFeature_var& element : _Held)
      _Counts.push_back(CountOf(element));
  }

  /// Compares every ordered pair of `iPositions` (1-based, distinct) four times and checks
  /// every triple of them; between the calls, watches those positions of the list, and all of
  /// them once the pairs are done.
  void Check(const std::vector<int>& iPositions) {
    if (!_Edit.empty())
      return;
    const std::size_t n = iPositions.size();
    _Watched = &iPositions;
    std::vector<Sign> signs(n * n);
    for (std::size_t i = 0; i < n && _Edit.empty(); ++i)
      for (std::size_t j = 0; j < n && _Edit.empty(); ++j)
        signs[i * n + j] = Pair(iPositions[i], iPositions[j]);
    _Watched = nullptr;
    if (_Edit.empty())
      Watch();
    if (!_Edit.empty())
      return; // the answers came from a list that changed under them
    const auto at = [&](std::size_t i, std::size_t j) { return signs[i * n + j]; };
    const auto less = [&](std::size_t i, std::size_t j) { return at(i, j) == Sign::Less; };
    const auto equivalent = [&](std::size_t i, std::size_t j) {
      return at(i, j) == Sign::Equal && at(j, i) == Sign::Equal;
    };
    const auto known = [&](std::size_t i, std::size_t j) {
      return at(i, j) != Sign::Threw && at(j, i) != Sign::Threw;
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (at(i, i) != Sign::Equal && at(i, i) != Sign::Threw)
        Note(_Irreflexive, Describe(iPositions[i]) + " compares " + Relation(at(i, i)) + " itself");
      for (std::size_t j = i + 1; j < n; ++j)
        if (known(i, j) && static_cast<int>(at(i, j)) != -static_cast<int>(at(j, i)))
          Note(_Asymmetric, Describe(iPositions[i]) + " compares " + Relation(at(i, j)) + " " +
                                Describe(iPositions[j]) + ", which compares " + Relation(at(j, i)) +
                                " it");
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n && i != j; ++k) {
          if (k == i || k == j || !known(i, j) || !known(j, k) || !known(i, k))
            continue;
          if (less(i, j) && less(j, k) && !less(i, k))
            Note(_Intransitive, Describe(iPositions[i]) + " < " + Describe(iPositions[j]) + " < " +
                                    Describe(iPositions[k]) + ", but not the first < " +
                                    "the last");
          if (i < k && equivalent(i, j) && equivalent(j, k) && !equivalent(i, k))
            Note(_EquivalenceIntransitive, Describe(iPositions[i]) + " and " +
                                               Describe(iPositions[k]) + " both compare equal to " +
                                               Describe(iPositions[j]) + ", but not to each other");
        }
  }

  /// The messages, one per way the ordering was broken, in a fixed order; an edit of the list
  /// first.
  void Report(ZYMComparisonFindings& oFindings) const {
    if (!_Edit.empty())
      oFindings.Messages.push_back(_Edit);
    Add(oFindings, "the comparison throws", _Throws, "pair");
    Add(oFindings, "the answer changes between two calls", _Changes, "pair");
    if (!_Changes.Count) // else a held copy's other answer may be just another change
      Add(oFindings, "the answer depends on where the elements are", _Addresses, "pair");
    Add(oFindings, "an element is less or greater than itself", _Irreflexive, "element");
    Add(oFindings, "the two orders of a pair disagree", _Asymmetric, "pair");
    Add(oFindings, "less is not transitive", _Intransitive, "triple");
    Add(oFindings, "equivalence is not transitive", _EquivalenceIntransitive, "triple");
  }

private:
  using Element = ZYMIMmiMechanicalFeature_var;

  // The comparison's answer for the ordered pair: asked twice through the list's slots, then
  // with each element in turn held outside them; no answer once one call threw.
  Sign Pair(int iLeft, int iRight) {
    Element* left = Slot(iLeft);
    Element* right = Slot(iRight);
    const Sign first = Ask(iLeft, iRight, left, right);
    if (first == Sign::Threw || !_Edit.empty())
      return Sign::Threw;
    const Sign second = Ask(iLeft, iRight, left, right);
    if (second == Sign::Threw || !_Edit.empty())
      return Sign::Threw;
    if (first != second)
      Note(_Changes, Describe(iLeft) + " against " + Describe(iRight) + ": " + Word(first) +
                         ", then " + Word(second));
    for (const bool leftHeld : {true, false}) {
      const int held = leftHeld ? iLeft : iRight;
      const Sign outside = leftHeld ? Ask(iLeft, iRight, Held(iLeft), right)
                                    : Ask(iLeft, iRight, left, Held(iRight));
      if (outside == Sign::Threw || !_Edit.empty())
        return Sign::Threw;
      if (outside != first && first == second) {
        Note(_Addresses, Describe(iLeft) + " against " + Describe(iRight) + ": " + Word(first) +
                             " from the list's slots, " + Word(outside) + " with position " +
                             std::to_string(held) + " held outside them");
        break;
      }
    }
    return first;
  }

  // One call of the comparison, then a look at the list.
  Sign Ask(int iLeft, int iRight, Element* iLeftCell, Element* iRightCell) {
    Sign sign = Sign::Threw;
    try {
      const int answer = _Compare(iLeftCell, iRightCell);
      sign = answer < 0 ? Sign::Less : answer > 0 ? Sign::Greater : Sign::Equal;
    } catch (const std::exception& iError) {
      const char* text = iError.what();
      Note(_Throws, Describe(iLeft) + " against " + Describe(iRight) + ": " +
                        (text ? text : "an std::exception whose what() is null"));
    } catch (...) {
      Note(_Throws, Describe(iLeft) + " against " + Describe(iRight) + ": not an std::exception");
    }
    _LastLeft = iLeft;
    _LastRight = iRight;
    Watch();
    return sign;
  }

  // Compares the list with what the run held before the calls: its size, where its slots are,
  // and at the watched positions (all when none are given) each pointer and its object's count.
  void Watch() {
    const int size = _List.Size();
    if (size != _Size)
      return Edited("its size went from " + std::to_string(_Size) + " to " + std::to_string(size));
    if (_List.Storage() != _Storage)
      return Edited("its slots moved to another block");
    const auto watch = [&](int iPosition) {
      const std::size_t at = static_cast<std::size_t>(iPosition - 1);
      if (_Storage[at].GetIUnknown() != _Held[at].GetIUnknown())
        return Edited(Describe(iPosition) + " holds another element");
      const unsigned long count = CountOf(_Held[at]);
      if (count < _Counts[at])
        Released(iPosition, _Counts[at] - count);
    };
    if (_Watched) {
      for (std::size_t i = 0; i < _Watched->size() && _Edit.empty(); ++i)
        watch((*_Watched)[i]);
    } else {
      for (int position = 1; position <= _Size && _Edit.empty(); ++position)
        watch(position);
    }
  }

  void Edited(const std::string& iWhat) {
    _Edit = "the comparison edits the list: " + iWhat + ", seen after it compared " + Last() +
            "; the check stops there";
  }

  // The pair of the last call, for the message of an edit.
  std::string Last() const { return Describe(_LastLeft) + " with " + Describe(_LastRight); }

  // The object at `iPosition` lost `iReferences` references the list did not give back: the
  // run leaves its own to the list's slots, which would otherwise outlive the object.
  void Released(int iPosition, unsigned long iReferences) {
    _Edit = "the comparison releases an element it does not own: " + Describe(iPosition) +
            " lost " + std::to_string(iReferences) + " reference" + (iReferences == 1 ? "" : "s") +
            ", seen after it compared " + Last() + "; the check stops there";
    IUnknown* const object = _Held[static_cast<std::size_t>(iPosition - 1)].GetIUnknown();
    for (Element& held : _Held)
      if (iReferences > 0 && held.GetIUnknown() == object) {
        new (&held) Element(); // its reference is now the slot's
        --iReferences;
      }
  }

  // The object's count, read from its ZYMBaseUnknown part without calling it; 0 for null.
  static unsigned long CountOf(const Element& iElement) {
    return iElement ? zym_implementer_check::AsBase(iElement.GetIUnknown())->GetRefCount() : 0;
  }

  Element* Slot(int iPosition) const { return _Storage + (iPosition - 1); }
  Element* Held(int iPosition) { return &_Held[static_cast<std::size_t>(iPosition - 1)]; }

  // "position 3 (Hole.1, id 3)", "position 2 (null)"; a getter that throws leaves its part out.
  std::string Describe(int iPosition) const {
    std::string text = "position " + std::to_string(iPosition) + " (";
    const Element& element = _Held[static_cast<std::size_t>(iPosition - 1)];
    if (!element)
      return text + "null)";
    try {
      const char* name = element->GetFeatureName();
      text += name ? name : "no name";
    } catch (...) {
      text += "name throws";
    }
    try {
      text += ", id " + std::to_string(element->GetFeatureId());
    } catch (...) {
      text += ", id throws";
    }
    return text + ")";
  }

  static const char* Word(Sign iSign) {
    switch (iSign) {
    case Sign::Less:
      return "less";
    case Sign::Greater:
      return "greater";
    case Sign::Equal:
      return "equal";
    default:
      return "no answer";
    }
  }

  static const char* Relation(Sign iSign) {
    return iSign == Sign::Less ? "less than" : iSign == Sign::Greater ? "greater than" : "equal to";
  }

  static void Note(Kind& ioKind, const std::string& iCase) {
    if (ioKind.Count++ == 0)
      ioKind.First = iCase;
  }

  static void Add(ZYMComparisonFindings& oFindings, const char* iWhat, const Kind& iKind,
                  const char* iUnit) {
    if (iKind.Count)
      oFindings.Messages.push_back(std::string(iWhat) + ": " + iKind.First + " (" +
                                   std::to_string(iKind.Count) + " " + iUnit +
                                   (iKind.Count == 1 ? "" : "s") + " in all)");
  }

  ZYMListValZYMIMmiMechanicalFeature_var& _List;                    // the caller's; watched
  ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction _Compare; // checked
  const int _Size;                                 // the list's size before the calls
  ZYMIMmiMechanicalFeature_var* const _Storage;    // its slots before the calls
  std::vector<ZYMIMmiMechanicalFeature_var> _Held; // a copy of each slot, one reference each,
                                                   // except one left to a slot that lost it
  std::vector<unsigned long> _Counts;              // each held object's count before the calls
  const std::vector<int>* _Watched = nullptr;      // the positions watched after each call, or all
  int _LastLeft = 0, _LastRight = 0;               // the positions of the last call
  std::string _Edit;                               // the edit seen; the calls stop once set
  Kind _Throws, _Changes, _Addresses, _Irreflexive, _Asymmetric, _Intransitive,
      _EquivalenceIntransitive;
};

/// `iCount` distinct positions of 1..`iSize`, in increasing order, drawn from `ioState` by a
/// generator of its own, so that a seed draws the same sample on every platform.
inline std::vector<int> Sample(int iSize, int iCount, std::uint64_t& ioState) {
  std::vector<int> all(static_cast<std::size_t>(iSize));
  for (int i = 0; i < iSize; ++i)
    all[static_cast<std::size_t>(i)] = i + 1;
  for (int i = 0; i < iCount; ++i) {
    ioState = ioState * 6364136223846793005ULL + 1442695040888963407ULL; // 64-bit LCG
    const int pick = i + static_cast<int>((ioState >> 33) % static_cast<std::uint64_t>(iSize - i));
    std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(pick)]);
  }
  all.resize(static_cast<std::size_t>(iCount));
  std::sort(all.begin(), all.end());
  return all;
}

#if !defined(_WIN32)

/// What the child process of SortInChild() leaves in a page it shares with its parent, read
/// once the child is gone: positive evidence that QuickSort came back, which an exit status
/// alone is not (a comparison may end its process with status 0).
struct SortOutcome {
  /// How far the child got.
  enum State : int {
    Started = 0,  ///< QuickSort never came back: the process ended or hung inside it
    Returned = 1, ///< QuickSort returned
    Threw = 2     ///< QuickSort let an exception out; Text tells it
  };
  State Reached;  ///< written by the child alone, just before it exits
  char Text[256]; ///< the exception's text, cut to fit; always NUL-terminated
  /// The child's exit status once QuickSort threw (0 once it returned).
  static constexpr int ThrewStatus = 2;
};

/// The child's whole work: QuickSort of its copy of the caller's list, standard error into
/// `iErrorPipe` and standard input and output to /dev/null (closed if it cannot be opened);
/// then _exit, so that no destructor, exit handler or stdio buffer of the parent runs or is
/// written again. The list is at the caller's address, so a comparison that captured it edits
/// the list QuickSort sorts, as it would in the caller's process.
[[noreturn]] inline void
SortAndExit(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
            ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare, int iErrorPipe,
            SortOutcome& oOutcome) {
  ::dup2(iErrorPipe, STDERR_FILENO); // first: the pipe may itself be descriptor 0 or 1
  const int nowhere = ::open("/dev/null", O_RDWR);
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO})
    if (nowhere < 0)
      ::close(standard);
    else
      ::dup2(nowhere, standard);
  const auto keep = [&](const char* iText) {
    std::strncpy(oOutcome.Text, iText, sizeof(oOutcome.Text) - 1);
  };
  try {
    ioList.QuickSort(iCompare);
    oOutcome.Reached = SortOutcome::Returned;
    ::_exit(0);
  } catch (const std::exception& iError) {
    const char* text = iError.what();
    keep(text ? text : "an std::exception whose what() is null");
  } catch (...) {
    keep("not an std::exception");
  }
  oOutcome.Reached = SortOutcome::Threw;
  ::_exit(SortOutcome::ThrewStatus);
}

/// One QuickSort of the caller's list in a child process made by fork(), watched by the
/// parent for at most a given time. The child is a copy of the caller's process: nothing it
/// does reaches the caller's list, objects or counts, and the parent reads only its standard
/// error, its exit and the page it shares.
///
/// Invariants: `_Outcome` and `_Error`, once mapped and opened, stay so until destruction;
/// `_Child` is positive from a successful fork until the child is reaped, then 0, so that the
/// destructor kills and reaps a child still running (after an exception while it was watched)
/// and no zombie is left.
class SortInChild {
public:
  /// A run that gives the child `iMilliseconds`.
  explicit SortInChild(int iMilliseconds) : _Milliseconds(iMilliseconds) {}
  ~SortInChild() {
    if (_Child > 0) {
      ::kill(_Child, SIGKILL);
      Reap(0);
    }
    if (_Error >= 0)
      ::close(_Error);
    if (_Outcome)
      ::munmap(_Outcome, sizeof(SortOutcome));
  }
  SortInChild(const SortInChild&) = delete;            ///< owns a process, a pipe and a page
  SortInChild& operator=(const SortInChild&) = delete; ///< owns a process, a pipe and a page

  /// Sorts `ioList` with `iCompare` in a child process and waits for it; Finding() then tells
  /// what went wrong. Called once.
  void Sort(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
            ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare) {
    void* page = ::mmap(nullptr, sizeof(SortOutcome), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
      return Cannot("mmap");
    _Outcome = new (page) SortOutcome{SortOutcome::Started, {}};
    int error[2];
    if (::pipe(error) != 0)
      return Cannot("pipe");
    _Error = error[0];
    std::fflush(nullptr); // the child inherits no pending output it could write again
    _Child = ::fork();
    if (_Child == 0) {
      ::close(error[0]);
      SortAndExit(ioList, iCompare, error[1], *_Outcome);
    }
    const int forkError = errno;
    ::close(error[1]); // the child's end: the pipe ends when the child's copies close
    if (_Child < 0) {
      _Child = 0;
      errno = forkError;
      return Cannot("fork");
    }
    Wait();
  }

  /// What went wrong, as one message; empty when QuickSort returned and its process ended
  /// cleanly.
  std::string Finding() const {
    const SortOutcome::State reached = _Outcome ? _Outcome->Reached : SortOutcome::Started;
    if (reached == SortOutcome::Threw)
      return std::string("QuickSort over the list throws: ") + _Outcome->Text;
    const bool clean = _Reaped && WIFEXITED(_Status) && WEXITSTATUS(_Status) == 0;
    if (reached == SortOutcome::Returned && (clean || _Late || !_Cannot.empty()))
      return ""; // stopped or reaped elsewhere, if at all, on its way out
    if (!_Cannot.empty())
      return _Cannot;
    if (_Late)
      return "QuickSort over the list does not return: the check stopped it after " +
             std::to_string(_Milliseconds) + " ms" + Wrote();
    if (WIFSIGNALED(_Status))
      return "QuickSort over the list ends its process: signal " +
             std::to_string(WTERMSIG(_Status)) + SignalName(WTERMSIG(_Status)) + Wrote();
    return "QuickSort over the list ends its process: exit status " +
           std::to_string(WIFEXITED(_Status) ? WEXITSTATUS(_Status) : _Status) + Wrote();
  }

private:
  using Clock = std::chrono::steady_clock;

  // Drains the child's standard error, keeping its first line, until the child has ended and
  // been reaped; past the time given, kills it. Draining lets a child that writes much get on
  // with its sort; what it wrote before it ended is read after. The child's exit is looked for
  // at least every 100 ms, even while a process it made itself holds the pipe open.
  void Wait() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(_Milliseconds);
    bool draining = true;
    while (_Child > 0) {
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        _Late = true;
        ::kill(_Child, SIGKILL);
        Reap(0);
        break;
      }
      if (draining) {
        if (const int ready = Ready(static_cast<int>(std::min(left, 100LL))))
          draining = ready > 0 && Read();
      } else {
        const timespec pause{0, 1000000}; // 1 ms: the pipe has ended, the exit is near
        ::nanosleep(&pause, nullptr);
      }
      Reap(WNOHANG);
    }
    while (draining && !_LineDone && Ready(0) > 0)
      draining = Read();
  }

  // poll() on the pipe: positive once it can be read (or has ended), 0 when nothing came in
  // `iMilliseconds`, negative when it cannot be polled.
  int Ready(int iMilliseconds) const {
    pollfd ready{_Error, POLLIN, 0};
    const int polled = ::poll(&ready, 1, iMilliseconds);
    return polled < 0 && errno == EINTR ? 0 : polled;
  }

  // Reads what is ready; false once the pipe has ended or cannot be read.
  bool Read() {
    char buffer[512];
    const ssize_t got = ::read(_Error, buffer, sizeof(buffer));
    if (got < 0)
      return errno == EINTR || errno == EAGAIN;
    for (ssize_t i = 0; i < got && !_LineDone; ++i) {
      _LineDone = buffer[i] == '\n' || _Line.size() == kLineBytes;
      _Cut = _LineDone && buffer[i] != '\n';
      if (!_LineDone)
        _Line += buffer[i];
    }
    return got > 0;
  }

  // Collects the child's exit status, if it has one (`iFlags` WNOHANG) or once it has (0).
  void Reap(int iFlags) {
    pid_t reaped;
    do
      reaped = ::waitpid(_Child, &_Status, iFlags);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
      return; // still running
    if (reaped < 0)
      Cannot("waitpid"); // reaped by someone else, as when SIGCHLD is ignored
    else
      _Reaped = true;
    _Child = 0;
  }

  // "; it wrote "..."" with the first line of the child's standard error, cut to kLineBytes.
  std::string Wrote() const {
    if (_Line.empty() && !_LineDone)
      return "; it wrote nothing";
    return "; it wrote \"" + _Line + (_Cut ? "...\"" : "\"");
  }

  static std::string SignalName(int iSignal) {
    const struct {
      int Number;
      const char* Name;
    } names[] = {{SIGABRT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
                 {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"},
                 {SIGTERM, "SIGTERM"}, {SIGPIPE, "SIGPIPE"}};
    for (const auto& named : names)
      if (named.Number == iSignal)
        return std::string(" (") + named.Name + ")";
    return "";
  }

  void Cannot(const char* iCall) {
    _Cannot = std::string("the check cannot run QuickSort over the list in a child process: ") +
              iCall + " fails (" + std::strerror(errno) + ")";
  }

  static constexpr std::size_t kLineBytes = 200; // of the first line kept

  const int _Milliseconds;         // the time the child is given
  SortOutcome* _Outcome = nullptr; // the shared page; null only when mmap failed
  int _Error = -1;                 // the read end of the child's standard error
  pid_t _Child = 0;                // the child until it is reaped, else 0
  bool _Reaped = false;            // _Status holds the child's
  int _Status = 0;                 // as waitpid gives it
  bool _Late = false;              // the time ran out and the check killed the child
  std::string _Line;               // the first line of its standard error, at most kLineBytes
  bool _LineDone = false;          // the line ended, or reached kLineBytes
  bool _Cut = false;               // it went on past kLineBytes
  std::string _Cannot;             // why the check could not run or reap the child
};

#endif // !_WIN32

} // namespace zym_comparison_check

/// Checks that `iCompare` orders the elements of `ioList` as QuickSort requires, a strict weak
/// ordering of its negative answers, with positive answers their mirror:
/// - no element compares less or greater than itself;
/// - the two orders of a pair answer opposite signs (both zero, or one negative, one positive);
/// - less is transitive: a < b and b < c give a < c;
/// - equivalence (zero both ways) is transitive;
/// - the same pair gets the same answer twice;
/// - the answer depends on the two elements, not on where they are: QuickSort compares
///   elements in the list's slots and elements it holds outside them;
/// - the comparison does not throw;
/// - it does not edit the list: QuickSort ends in a fatal error on any edit of the list it
///   sorts.
///
/// Each rule broken gives one message, with the first positions that show it (and the elements'
/// names and ids) and how many show it in all. Lists of up to ZYMComparisonCheckAllUpTo elements
/// are checked over every pair and triple; a longer one over ZYMComparisonCheckSamples samples
/// of that many positions, drawn from `iSeed`: the same seed checks the same positions. Every
/// ordered pair checked is asked four times: twice with the addresses of the list's two slots,
/// then with a copy of each element in turn held outside the slots, as QuickSort holds one.
///
/// The list the check watches is `ioList`, the one the comparison gets the slots of: a
/// comparison that captured it may read it. After each call the check compares the list with
/// what it held before the calls: its size, where its slots are, the pointer in each slot
/// (each slot of the pair's sample in a longer list, and every slot after each sample) and the
/// count each object's ZYMBaseUnknown part reads. The first difference is one message, and the
/// comparison is called no more: a list shrunk, grown, emptied, reordered or given other
/// elements, and an element released by the comparison, are found without a fatal error.
///
/// An edit that leaves all of that as it was (Replace of a slot by its own element, a Swap of a
/// position with itself, Max within the capacity, Size to the size it has, two edits that undo
/// each other) looks like a read, yet QuickSort ends in its fatal error on it. So, on POSIX
/// systems, once the calls above found nothing and the list holds two elements or more, the
/// check sorts the list for real: it runs QuickSort with the comparison on `ioList` in a child
/// process made by fork(), a copy of the calling process with the list at the same address, and
/// waits for it `iSortMilliseconds` at most (0 or less leaves the sort out). One message then
/// tells a child that ends inside QuickSort (its signal or exit status, and the first line it
/// wrote on standard error, cut to 200 bytes: the fatal error's text), that lets an exception
/// out of QuickSort (its text), or that has not returned in time (the check kills it). The
/// child's standard input and output go to /dev/null and its standard error to the check
/// alone; it ends with _exit, and the check reaps it before it returns. Nothing the child does
/// reaches the caller's list, objects or counts. Limits of the sort run:
/// - it sorts in the mode the runtime has set for the process, normal or verification: the
///   runtime publishes no switch for a caller, so the other mode's calls are not tried;
/// - the child holds the calling thread alone: a lock another thread held at the fork stays
///   held there, and a comparison that waits for it is reported as not returning;
/// - a fatal-error handler installed in the process runs in the child: one that throws makes
///   the message QuickSort's throw;
/// - what a comparison does outside the process (files, other processes) it does again there;
/// - a build for Windows (_WIN32) has no fork and leaves the sort out: an edit that looks like
///   a read goes unseen there.
///
/// It takes one reference to each element for the length of the check, so that an element the
/// comparison removes from the list stays alive for the messages; it gives them back on return,
/// except one for each reference the comparison released, which stays with the list's slot. In
/// the calling process it calls the comparison and the elements' GetFeatureName and
/// GetFeatureId, for the messages, and flushes the C streams before the fork, so that the child
/// writes none of their pending output again; nothing else, and it changes nothing of the list.
inline ZYMComparisonFindings
ZYMCheckComparison(ZYMListValZYMIMmiMechanicalFeature_var& ioList,
                   ZYMListValZYMIMmiMechanicalFeature_var::CompareFunction iCompare,
                   unsigned iSeed = 1, int iSortMilliseconds = ZYMComparisonCheckSortMilliseconds) {
  ZYMComparisonFindings findings;
  if (!iCompare) {
    findings.Messages.push_back("the comparison is null");
    return findings;
  }
  zym_comparison_check::Run run(ioList, iCompare);
  const int size = ioList.Size();
  if (size <= ZYMComparisonCheckAllUpTo) {
    std::vector<int> all(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
      all[static_cast<std::size_t>(i)] = i + 1;
    run.Check(all);
  } else {
    std::uint64_t state = iSeed;
    for (int sample = 0; sample < ZYMComparisonCheckSamples; ++sample)
      run.Check(zym_comparison_check::Sample(size, ZYMComparisonCheckAllUpTo, state));
  }
  run.Report(findings);
#if !defined(_WIN32)
  if (findings.Ok() && size >= 2 && iSortMilliseconds > 0) {
    zym_comparison_check::SortInChild sorted(iSortMilliseconds);
    sorted.Sort(ioList, iCompare);
    std::string finding = sorted.Finding();
    if (!finding.empty())
      findings.Messages.push_back(std::move(finding));
  }
#else
  (void)iSortMilliseconds;
#endif
  return findings;
}
