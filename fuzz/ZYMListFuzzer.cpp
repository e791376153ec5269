// Differential fuzzer of the feature list: the input bytes become a sequence of operations on
// three lists and a pool of counting objects; each operation runs on the lists and on a plain
// model, and after each one the two must agree on every element, the storage and every
// reference count.
#include "ZYMListFuzzer.h"
#include "ZYMListOracle.h"
#include "ZYMOwnerFeature.h"

#include "ZYMOmRuntimeObserve.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using namespace zym_oracle;

constexpr int kLists = 3;
// Bounds that keep one input fast; operations that would pass them are skipped.
constexpr int kMaxSize = 40;
constexpr int kMaxCapacity = 96;

unsigned long long OperationCount = 0;
unsigned long long OwnerSteps = 0;     // operations given an argument owned by a released node
unsigned long long QueriesThrown = 0;  // operations whose armed identity query threw
unsigned long long FaultsThrown = 0;   // operations whose armed runtime call threw
unsigned long long HookOperations = 0; // operations inside which a hook turned back to the lists

class Reader {
public:
  Reader(const std::uint8_t* iData, std::size_t iSize) : _Data(iData), _Size(iSize) {}
  bool Done() const { return _Next >= _Size; }
  int Byte() { return _Next < _Size ? _Data[_Next++] : 0; }

private:
  const std::uint8_t* _Data;
  std::size_t _Size;
  std::size_t _Next = 0;
};

[[noreturn]] void Fail(const char* iOperation, const std::string& iReport) {
  std::fprintf(stderr, "list differs from its model after %s: %s\n", iOperation, iReport.c_str());
  std::abort();
}

int CompareByHandle(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  int left = iLeft->Get() ? iLeft->Get()->GetFeatureId() : 0;
  int right = iRight->Get() ? iRight->Get()->GetFeatureId() : 0;
  return left - right;
}

// Faces of one object compare equal: the order among them is the sorts' own.
int CompareByIdentity(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  int left = IdentityOf(iLeft->Get() ? iLeft->Get()->GetFeatureId() : 0);
  int right = IdentityOf(iRight->Get() ? iRight->Get()->GetFeatureId() : 0);
  return left - right;
}

// Comparisons that break the contract, drawn by the input: the sort must still end with a
// permutation and every count unchanged.
enum class Broken { AlwaysLess, AlwaysGreater, LessOrEqual, GreaterOrEqual, Random, Throwing };
constexpr int kBrokenKinds = 6;
struct ThrownByComparison {};
struct BrokenComparison {
  Broken Kind = Broken::AlwaysLess;
  unsigned Random = 0;         // a linear congruential state, seeded by the input
  long Calls = 0, ThrowAt = 0; // Throwing orders by handle until call ThrowAt
  const void* Slots = nullptr; // the list's slots, to tell its own sort's calls (each names a
                               // slot) from the check sort's (which name none)
  const void* SlotsEnd = nullptr;
  bool ThrewInSlots = false;
};
BrokenComparison gBroken;

int CompareBrokenly(ZYMIMmiMechanicalFeature_var* iLeft, ZYMIMmiMechanicalFeature_var* iRight) {
  ++gBroken.Calls;
  int order = CompareByHandle(iLeft, iRight);
  switch (gBroken.Kind) {
  case Broken::AlwaysLess:
    return -1;
  case Broken::AlwaysGreater:
    return 1;
  case Broken::LessOrEqual:
    return order <= 0 ? -1 : 1;
  case Broken::GreaterOrEqual:
    return order >= 0 ? -1 : 1;
  case Broken::Random:
    gBroken.Random = gBroken.Random * 1103515245u + 12345u;
    return static_cast<int>((gBroken.Random >> 16) % 3) - 1;
  case Broken::Throwing:
    break;
  }
  if (gBroken.Calls == gBroken.ThrowAt) {
    std::less<const void*> before;
    auto inSlots = [&](const void* iAddress) {
      return !before(iAddress, gBroken.Slots) && before(iAddress, gBroken.SlotsEnd);
    };
    gBroken.ThrewInSlots = inSlots(iLeft) || inSlots(iRight);
    throw ThrownByComparison();
  }
  return order;
}

class Session {
public:
  Session() {
    for (auto& list : _Lists)
      list = std::make_unique<ProbedList>();
  }
  ~Session() {
    _Pool.ClearHooks();
    for (auto& list : _Lists)
      list.reset();
    if (!_Pool.AllAtZero())
      Fail("destroying the lists", _Pool.CheckRefs(std::vector<long>(kObjects, 0)));
  }

  void Run(Reader& ioInput) {
    while (!ioInput.Done()) {
      const char* name = Step(ioInput);
      if (!name)
        continue;
      ++OperationCount;
      CheckAll(name);
    }
  }

private:
  ProbedList& L(int iIndex) { return *_Lists[iIndex]; }

  // A value argument: a temporary made from a pooled handle, or a reference to a slot of one
  // of the lists (possibly the one operated on). `oHandle` is what it holds at the call.
  const Var& Value(Reader& ioInput, Var& oTemporary, int& oHandle) {
    int code = ioInput.Byte();
    int list = (code >> 1) % kLists;
    if ((code & 1) && L(list).Size() > 0) {
      int pos = (code >> 3) % L(list).Size() + 1;
      oHandle = _Models[list].Items[pos - 1];
      return L(list)[pos];
    }
    oHandle = (code >> 1) % kHandles;
    oTemporary = _Pool.Make(oHandle);
    return oTemporary;
  }
  // A position spread over -1 .. size + 1, so that out-of-range ones occur and are skipped.
  static int Position(Reader& ioInput, int iSize) { return ioInput.Byte() % (iSize + 3) - 1; }
  static int Count(Reader& ioInput) { return static_cast<std::int8_t>(ioInput.Byte()); }

  void CheckAll(const char* iOperation) {
    std::vector<long> expected(kObjects, 0);
    for (int i = 0; i < kLists; ++i) {
      std::string report = CheckList(_Pool, L(i), _Models[i]);
      if (!report.empty())
        Fail(iOperation, "list " + std::to_string(i) + ": " + report);
      CountRefs(_Models[i], expected);
    }
    std::string report = _Pool.CheckRefs(expected);
    if (!report.empty())
      Fail(iOperation, report);
  }

  void Expect(bool iHolds, const char* iOperation, const char* iWhat) {
    if (!iHolds)
      Fail(iOperation, iWhat);
  }

  // Runs one operation on a list and its model; null when the input asked for one that is
  // out of range or past the size bounds.
  const char* Step(Reader& ioInput) {
    int op = ioInput.Byte() % 26;
    if (op == 25)
      return HookStep(ioInput);
    if (op == 24) {
      int code = ioInput.Byte();
      if (code < 192) { // the next identity operation's query number k throws
        _ThrowAt = code % 64 + 1;
        op = 13 + ioInput.Byte() % 8;
      } else { // the next operation's runtime call number k, a store or an Insert, throws
        static const int kCallingOps[] = {0, 1, 2, 3, 4, 9, 10, 11, 18, 19, 20};
        _Fault.Point = (code & 1) ? RuntimeCalls::Point::HashTableInsert
                                  : RuntimeCalls::Point::SmartPointerCopy;
        int draw = (code >> 1) % 32; // 1 to 31, most often the first few calls
        _Fault.At = 1 + draw * draw / 32;
        op = kCallingOps[ioInput.Byte() % (sizeof(kCallingOps) / sizeof(kCallingOps[0]))];
      }
    }
    int i = ioInput.Byte() % kLists;
    ProbedList& list = L(i);
    Model& model = _Models[i];
    Var temporary;
    int handle = 0;
    switch (op) {
    case 0: {
      if (model.Size() >= kMaxSize)
        return nullptr;
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          "Append(value)",
          [&] {
            list.Append(value);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            model.Append(handle, ioCalls);
            return 0;
          });
      return "Append(value)";
    }
    case 1: {
      int j = ioInput.Byte() % kLists;
      std::vector<int> added = _Models[j].Items;
      if (model.Size() + static_cast<int>(added.size()) > kMaxSize)
        return nullptr;
      QueryCall(
          "Append(list)",
          [&] {
            list.Append(L(j));
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            model.AppendAll(added, ioCalls);
            return 0;
          });
      return "Append(list)";
    }
    case 2:
    case 3: {
      bool after = op == 3;
      int pos = Position(ioInput, model.Size());
      int at = after ? pos + 1 : pos;
      if (at < 1 || at > model.Size() + 1 || model.Size() >= kMaxSize)
        return nullptr;
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          after ? "InsertAfter" : "InsertAt",
          [&] {
            if (after)
              list.InsertAfter(pos, value);
            else
              list.InsertAt(pos, value);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            model.GrowForOne();
            ioCalls.Store(); // a failed store leaves the elements where they were
            model.Items.insert(model.Items.begin() + (at - 1), handle);
            return 0;
          });
      return after ? "InsertAfter" : "InsertAt";
    }
    case 4: {
      int pos = Position(ioInput, model.Size());
      if (pos < 1 || pos > model.Size())
        return nullptr;
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          "Replace",
          [&] {
            list.Replace(pos, value);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            ioCalls.Store();
            model.Items[pos - 1] = handle;
            return 0;
          });
      return "Replace";
    }
    case 5: {
      int pos = Position(ioInput, model.Size());
      if (pos < 1 || pos > model.Size())
        return nullptr;
      list.RemovePosition(pos);
      model.Items.erase(model.Items.begin() + (pos - 1));
      return "RemovePosition";
    }
    case 6: {
      static const int kModes[] = {0, 1, 2, -1};
      int mode = kModes[ioInput.Byte() % 4];
      list.RemoveAll(static_cast<ZYMCollec::MemoryHandling>(mode));
      model.Items.clear();
      if (mode == 1)
        model.Capacity = 1;
      return "RemoveAll";
    }
    case 7: {
      int pos1 = Position(ioInput, model.Size());
      int pos2 = Position(ioInput, model.Size());
      if (pos1 < 1 || pos1 > model.Size() || pos2 < 1 || pos2 > model.Size())
        return nullptr;
      list.Swap(pos1, pos2);
      std::swap(model.Items[pos1 - 1], model.Items[pos2 - 1]);
      return "Swap";
    }
    case 8: {
      int count = Count(ioInput);
      if (count > kMaxCapacity)
        return nullptr;
      list.Max(count);
      model.GrowTo(count);
      return "Max";
    }
    case 9: {
      int count = ioInput.Byte() % (kMaxSize + 1);
      bool withFill = ioInput.Byte() & 1;
      const Var* fill = withFill ? &Value(ioInput, temporary, handle) : nullptr;
      QueryCall(
          "Size(count, fill)",
          [&] {
            list.Size(count, fill);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            if (count < model.Size()) {
              model.Items.resize(count);
              return 0;
            }
            model.GrowTo(count);
            while (model.Size() < count) { // each copy counts once stored
              if (withFill)
                ioCalls.Store();
              model.Items.push_back(withFill ? handle : 0);
            }
            return 0;
          });
      return "Size(count, fill)";
    }
    case 10: {
      int j = ioInput.Byte() % kLists;
      QueryCall(
          "copy constructor",
          [&] {
            auto copy = std::make_unique<ProbedList>(L(j));
            _Lists[i] = std::move(copy);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            for (std::size_t k = 0; k < _Models[j].Items.size(); ++k)
              ioCalls.Store(); // a failed store builds nothing
            model = Model::CopyOf(_Models[j]);
            return 0;
          });
      return "copy constructor";
    }
    case 11: {
      int j = ioInput.Byte() % kLists;
      QueryCall(
          "operator=",
          [&] {
            list = L(j);
            return 0;
          },
          [&](Queries&, RuntimeCalls& ioCalls) {
            if (i == j)
              return 0;
            for (std::size_t k = 0; k < _Models[j].Items.size(); ++k)
              ioCalls.Store(); // a failed store changes nothing
            model.Items = _Models[j].Items;
            model.GrowTo(model.Size());
            return 0;
          });
      return "operator=";
    }
    case 12: {
      int form = ioInput.Byte() % 3;
      int count = Count(ioInput);
      if (count > kMaxCapacity)
        return nullptr;
      if (form == 0) {
        _Lists[i] = std::make_unique<ProbedList>();
        count = 0;
      } else if (form == 1) {
        _Lists[i] = std::make_unique<ProbedList>(count);
      } else {
        _Lists[i] = std::make_unique<ProbedList>(count, ioInput.Byte() - 128);
      }
      model = Model::WithCount(count);
      return "constructor";
    }
    case 13: {
      int from = ioInput.Byte() % (model.Size() + 4) - 2;
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          "Locate", [&] { return list.Locate(value, from); },
          [&](Queries& ioQueries, RuntimeCalls&) {
            return LocateIn(model.Items, handle, from, ioQueries);
          });
      return "Locate";
    }
    case 14: {
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          "NbOccur", [&] { return list.NbOccur(value); },
          [&](Queries& ioQueries, RuntimeCalls&) {
            int identity = ioQueries.Identity(handle);
            int count = 0;
            for (int item : model.Items)
              count += ioQueries.Identity(item) == identity;
            return count;
          });
      return "NbOccur";
    }
    case 15: {
      const Var& value = Value(ioInput, temporary, handle);
      QueryCall(
          "RemoveValue", [&] { return list.RemoveValue(value); },
          [&](Queries& ioQueries, RuntimeCalls&) {
            int pos = LocateIn(model.Items, handle, 1, ioQueries);
            if (pos)
              model.Items.erase(model.Items.begin() + (pos - 1));
            return pos;
          });
      return "RemoveValue";
    }
    case 16: {
      int j = ioInput.Byte() % kLists;
      QueryCall(
          "Remove(list)", [&] { return list.Remove(L(j)); },
          [&](Queries& ioQueries, RuntimeCalls&) {
            if (i == j) {
              int size = model.Size();
              model = Model();
              return size;
            }
            // What went before a query threw stays removed.
            const std::vector<int> removing = _Models[j].Items;
            int removed = 0;
            const long long product = static_cast<long long>(model.Size()) * removing.size();
            if (removing.size() < 3 || product <= 1024) { // one search from 1 for each
              for (int item : removing)
                if (int pos = LocateIn(model.Items, item, 1, ioQueries)) {
                  model.Items.erase(model.Items.begin() + (pos - 1));
                  ++removed;
                }
              return removed;
            }
            // Each identity once: the list's in order, then the other's while the list has
            // elements left, each taking the first position of its identity not taken yet.
            std::vector<int> identities;
            for (int item : model.Items)
              identities.push_back(ioQueries.Identity(item));
            std::vector<bool> taken(identities.size(), false);
            auto eraseTaken = [&] {
              std::vector<int> left;
              for (size_t k = 0; k < taken.size(); ++k)
                if (!taken[k])
                  left.push_back(model.Items[k]);
              model.Items = left;
            };
            try {
              for (size_t i = 0; i < removing.size() && removed < model.Size(); ++i) {
                const int identity = ioQueries.Identity(removing[i]);
                for (size_t k = 0; k < identities.size(); ++k)
                  if (!taken[k] && identities[k] == identity) {
                    taken[k] = true;
                    ++removed;
                    break;
                  }
              }
            } catch (...) {
              eraseTaken();
              throw;
            }
            eraseTaken();
            return removed;
          });
      return "Remove(list)";
    }
    case 17: {
      QueryCall(
          "RemoveNulls", [&] { return list.RemoveNulls(); },
          [&](Queries& ioQueries, RuntimeCalls&) {
            int removed = 0;
            for (int pos = LocateIn(model.Items, 0, 1, ioQueries); pos;
                 pos = LocateIn(model.Items, 0, pos, ioQueries)) {
              model.Items.erase(model.Items.begin() + (pos - 1));
              ++removed;
            }
            return removed;
          });
      return "RemoveNulls";
    }
    case 18: {
      QueryCall(
          "RemoveDuplicates()", [&] { return list.RemoveDuplicates(); },
          [&](Queries& ioQueries, RuntimeCalls& ioCalls) {
            if (model.Size() < 2)
              return 0;
            std::vector<int> survivors, repeats;
            try {
              SplitDuplicates(model.Items, survivors, repeats, ioQueries, ioCalls);
            } catch (...) {
              model.Items = survivors;
              throw;
            }
            model.Items = survivors;
            return static_cast<int>(repeats.size());
          });
      return "RemoveDuplicates()";
    }
    case 19: {
      int j = ioInput.Byte() % kLists;
      if (_Models[j].Size() + model.Size() > kMaxSize)
        return nullptr;
      QueryCall(
          "RemoveDuplicates(ioRemoved)",
          [&] {
            list.RemoveDuplicates(L(j));
            return 0;
          },
          [&](Queries& ioQueries, RuntimeCalls& ioCalls) {
            if (model.Size() < 2)
              return 0;
            if (i != j) { // the repeats are all found first, then moved one store each
              MoveDuplicates(model, _Models[j], ioQueries, ioCalls);
              return 0;
            }
            std::vector<int> survivors, repeats;
            // Into itself the repeats found so far follow the survivors, also when a query or
            // an Insert throws.
            struct PutBack {
              bool Self;
              Model& Items;
              std::vector<int>& Survivors;
              std::vector<int>& Repeats;
              ~PutBack() {
                if (!Self)
                  return;
                Items.Items = Survivors;
                Items.Items.insert(Items.Items.end(), Repeats.begin(), Repeats.end());
              }
            } putBack{i == j, model, survivors, repeats};
            SplitDuplicates(model.Items, survivors, repeats, ioQueries, ioCalls);
            return 0;
          });
      return "RemoveDuplicates(ioRemoved)";
    }
    case 20: {
      int j = ioInput.Byte() % kLists;
      int k = ioInput.Byte() % kLists;
      if (_Models[k].Size() + _Models[i].Size() > kMaxSize)
        return nullptr;
      QueryCall(
          "Intersection",
          [&] {
            List::Intersection(L(i), L(j), L(k));
            return 0;
          },
          [&](Queries& ioQueries, RuntimeCalls& ioCalls) {
            const std::vector<int> first = _Models[i].Items, second = _Models[j].Items;
            if (i == j) {
              _Models[k].AppendAll(first, ioCalls);
              return 0;
            }
            if (first.empty() || second.empty())
              return 0;
            // Every identity of both lists is known before anything is appended.
            for (const std::vector<int>* items : {&first, &second})
              for (int item : *items)
                ioQueries.Identity(item);
            _Models[k].AppendReserved(CommonElements(first, second, false), ioCalls);
            return 0;
          });
      return "Intersection";
    }
    case 21: {
      int form = ioInput.Byte();
      bool verify = form & 1;
      int broken = (form >> 2) % (kBrokenKinds + 2) - 2; // below 0: a consistent comparison
      // Ties only in normal mode: with ties the two sorts of verification mode may
      // legitimately disagree, and the runtime reports each disagreement.
      bool byIdentity = broken < 0 && !verify && (form & 2);
      List::CompareFunction compare = byIdentity ? CompareByIdentity : CompareByHandle;
      if (broken >= 0) {
        compare = CompareBrokenly;
        gBroken = BrokenComparison();
        gBroken.Kind = static_cast<Broken>(broken);
        gBroken.Random = static_cast<unsigned>(ioInput.Byte());
        gBroken.ThrowAt = 1 + ioInput.Byte() + 256 * (ioInput.Byte() % 2);
        if (list.Size() > 0) {
          gBroken.Slots = &list[1];
          gBroken.SlotsEnd = &list[1] + list.Size();
        }
      }
      ZYMOmRuntimeObserve::SetSortCheck(verify);
      ZYMOmRuntimeObserve::SortCheckStats before = ZYMOmRuntimeObserve::GetSortCheckStats();
      bool threw = false;
      try {
        list.QuickSort(compare);
      } catch (const ThrownByComparison&) {
        threw = true;
      }
      ZYMOmRuntimeObserve::SortCheckStats after = ZYMOmRuntimeObserve::GetSortCheckStats();
      ZYMOmRuntimeObserve::SetSortCheck(false);
      Expect(threw == (broken >= 0 && gBroken.Kind == Broken::Throwing &&
                       gBroken.Calls >= gBroken.ThrowAt),
             "QuickSort", "exception lost or invented");
      Expect(after.Questions == before.Questions + 1, "QuickSort", "mode not asked once");
      long verdicts =
          (after.VerdictsTrue - before.VerdictsTrue) + (after.VerdictsFalse - before.VerdictsFalse);
      Expect(verdicts == (verify && !threw && model.Size() > 1 ? 1 : 0), "QuickSort",
             "wrong number of verdicts");
      if (broken < 0 && !byIdentity) {
        // Equal keys are equal pointers, so the sorted order is fully determined.
        std::sort(model.Items.begin(), model.Items.end());
        Expect(after.VerdictsFalse == before.VerdictsFalse, "QuickSort", "verdict false");
      } else {
        std::vector<int> actual;
        for (int pos = 1; pos <= list.Size(); ++pos)
          actual.push_back(_Pool.HandleOf(list[pos].GetIUnknown()));
        std::vector<int> sortedActual = actual, sortedModel = model.Items;
        std::sort(sortedActual.begin(), sortedActual.end());
        std::sort(sortedModel.begin(), sortedModel.end());
        Expect(sortedActual == sortedModel, "QuickSort", "not a permutation");
        if (byIdentity)
          Expect(std::is_sorted(actual.begin(), actual.end(),
                                [](int a, int b) { return IdentityOf(a) < IdentityOf(b); }),
                 "QuickSort", "not in order");
        if (threw && verify && gBroken.ThrewInSlots)
          Expect(actual == model.Items, "QuickSort", "order before the call not restored");
        model.Items = actual;
      }
      return "QuickSort";
    }
    case 23:
      return OwnerStep(ioInput, i);
    default: {
      int j = ioInput.Byte() % kLists;
      int equal = model.Items == _Models[j].Items ? 1 : 0;
      Expect((list == L(j)) == equal, "operator==", "wrong answer");
      Expect((list != L(j)) == 1 - equal, "operator!=", "wrong answer");
      return "operator==";
    }
    }
  }

  // Runs an operation on the list and on the model, the identity query and the runtime call
  // armed by the input (if any) throwing in both; they must throw alike and otherwise answer
  // alike, and a failed runtime call must reach the caller as the runtime threw it.
  template <class Library, class Oracle>
  void QueryCall(const char* iOperation, Library iLibrary, Oracle iOracle) {
    enum Thrown { kNone, kQuery, kFault };
    long throwAt = _ThrowAt;
    _ThrowAt = 0;
    const RuntimeFault fault = _Fault;
    _Fault = RuntimeFault();
    _Pool.ThrowAtIdentityQuery(throwAt);
    if (fault.At > 0)
      ZYMOmRuntimeObserve::ArmFault(fault.Point, fault.At);
    Thrown threw = kNone;
    int answer = 0;
    try {
      answer = iLibrary();
    } catch (const QueryFailure&) {
      threw = kQuery;
    } catch (const ZYMOmRuntimeObserve::InjectedFault& failure) {
      threw = kFault;
      Expect(failure.Point() == fault.Point && failure.Call() == fault.At, iOperation,
             "a runtime fault arrived changed");
    }
    ZYMOmRuntimeObserve::DisarmFaults();
    _Pool.ThrowAtIdentityQuery(0);
    Queries queries(throwAt);
    RuntimeCalls calls(fault.Point, fault.At);
    Thrown modelThrew = kNone;
    int expected = 0;
    try {
      expected = iOracle(queries, calls);
    } catch (const QueryFailure&) {
      modelThrew = kQuery;
    } catch (const ModelFault&) {
      modelThrew = kFault;
    }
    QueriesThrown += threw == kQuery ? 1 : 0;
    FaultsThrown += threw == kFault ? 1 : 0;
    Expect(threw == modelThrew, iOperation,
           threw != kNone ? "threw, the model did not or otherwise" : "did not throw");
    Expect(threw != kNone || answer == expected, iOperation, "wrong answer");
  }

  // Arms code that runs inside the next operation, as a destructor at the last release of an
  // object or as an identity query, and turns back to the lists: it reads them (every element
  // shown must hold a reference), searches them (the answers must agree with what they show),
  // or has the dying object remove itself from a list (it must find nothing there). None of
  // these edits a list, so the operation must still end as its model says.
  const char* HookStep(Reader& ioInput) {
    if (_Hooked)
      return nullptr;
    const int code = ioInput.Byte();
    const bool atRelease = code & 1;
    const int object = (code >> 1) % kObjects;
    const int action = (code >> 3) % (atRelease ? 3 : 2);
    const int target = (code >> 5) % kLists;
    auto hook = [this, object, action, target] {
      switch (action) {
      case 0:
        ReadInHook();
        break;
      case 1:
        SearchInHook(target);
        break;
      default:
        // An object of null identity is the same element as every null one: its removal could
        // rightly find one, so it searches instead.
        if (object == kTwoFaced) {
          SearchInHook(target);
          break;
        }
        Expect(L(target).RemoveValue(_Pool.Make(2 * object + 1)) == 0, "a destructor",
               "found its object in a list");
        break;
      }
    };
    if (atRelease)
      _Pool.OnLastRelease(object, hook);
    else
      _Pool.OnIdentityQuery(hook);
    _Hooked = true;
    const char* name = Step(ioInput);
    _Hooked = false;
    HookOperations += _Pool.HookRan() ? 1 : 0;
    _Pool.ClearHooks();
    return name;
  }

  // Every element the lists show holds a reference of its own.
  void ReadInHook() {
    std::vector<long> shown(kObjects, 0);
    for (int k = 0; k < kLists; ++k)
      for (int pos = 1; pos <= L(k).Size(); ++pos) {
        int handle = _Pool.HandleOf(static_cast<const List&>(L(k))[pos].GetIUnknown());
        Expect(handle >= 0, "code run by a list", "a list shows a foreign pointer");
        if (handle > 0)
          ++shown[ObjectOf(handle)];
      }
    for (int object = 0; object < kObjects; ++object)
      Expect(shown[object] <= _Pool.Refs(object), "code run by a list",
             "a list shows an element whose reference has gone");
  }

  // Locate and NbOccur of every handle agree with the elements the list shows.
  void SearchInHook(int iList) {
    ProbedList& list = L(iList);
    for (int handle = 0; handle < kHandles; ++handle) {
      int count = 0, first = 0;
      for (int pos = 1; pos <= list.Size(); ++pos) {
        int shown = _Pool.HandleOf(static_cast<const List&>(list)[pos].GetIUnknown());
        if (shown >= 0 && IdentityOf(shown) == IdentityOf(handle)) {
          ++count;
          first = first ? first : pos;
        }
      }
      Var value = _Pool.Make(handle);
      Expect(list.Locate(value) == first, "code run by a list", "Locate disagrees");
      Expect(list.NbOccur(value) == count, "code run by a list", "NbOccur disagrees");
    }
  }

  // A node owning a successor or children is put into list `iList`, which then holds its only
  // reference, and a releasing member is called with an argument that the node owns; the node
  // must be gone afterwards, and the list as the model says.
  const char* OwnerStep(Reader& ioInput, int iList) {
    ProbedList& list = L(iList);
    Model& model = _Models[iList];
    int form = ioInput.Byte() % 3;
    int pos = ioInput.Byte() % (model.Size() + 1) + 1;
    int j = ioInput.Byte() % kLists;
    if (model.Size() + _Models[j].Size() >= kMaxSize)
      return nullptr;
    // The node is complete before it joins the list, so that it never owns itself.
    zym_test::OwnerFeature* node = nullptr;
    Var held = zym_test::OwnerFeature::Make(node);
    Var temporary;
    int handle = 0;
    node->Next = Value(ioInput, temporary, handle);
    node->Children = L(j);
    list.InsertAt(pos, held);
    held = Var();
    model.GrowForOne();
    const char* name = nullptr;
    switch (form) {
    case 0:
      list.Replace(pos, node->Next);
      model.Items.insert(model.Items.begin() + (pos - 1), handle);
      name = "Replace by the node's successor";
      break;
    case 1:
      static_cast<List&>(list) = node->Children;
      model.Items = _Models[j].Items;
      model.GrowTo(model.Size());
      name = "operator= from the node's children";
      break;
    default:
      list.Size(pos - 1, &node->Next);
      model.Items.resize(static_cast<std::size_t>(pos - 1));
      name = "shrinking Size with a fill the node owns";
      break;
    }
    Expect(zym_test::OwnerFeature::LiveCount() == 0, name, "the node outlived its last reference");
    ++OwnerSteps;
    return name;
  }

  Pool _Pool;
  std::array<std::unique_ptr<ProbedList>, kLists> _Lists;
  std::array<Model, kLists> _Models;
  long _ThrowAt = 0;    // armed for the next identity operation; 0 when none
  bool _Hooked = false; // a hook is armed for the operation running
  struct RuntimeFault {
    RuntimeCalls::Point Point = RuntimeCalls::Point::SmartPointerCopy;
    long At = 0; // the call that throws, from 1; 0 when none is armed
  };
  RuntimeFault _Fault; // armed for the next operation that reaches QueryCall
};

} // namespace

unsigned long long zym_fuzz::ListOperations() {
  return OperationCount;
}

unsigned long long zym_fuzz::RuntimeFaultsThrown() {
  return FaultsThrown;
}

unsigned long long zym_fuzz::HooksRun() {
  return HookOperations;
}

#if defined(ZYM_LIBFUZZER)
// libFuzzer owns main: report the operations when it exits.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] {
    std::fprintf(stderr, "list operations: %llu\n", zym_fuzz::ListOperations());
    std::fprintf(stderr, "owner operations: %llu\n", OwnerSteps);
    std::fprintf(stderr, "identity queries thrown: %llu\n", QueriesThrown);
    std::fprintf(stderr, "runtime faults thrown: %llu\n", FaultsThrown);
    std::fprintf(stderr, "operations running hooks: %llu\n", HookOperations);
  });
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  Reader input(iData, iSize);
  Session session;
  session.Run(input);
  return 0;
}
