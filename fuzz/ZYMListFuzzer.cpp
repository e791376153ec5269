// Differential fuzzer of the feature list: the input bytes become a sequence of operations on
// three lists and a pool of counting objects; each operation runs on the lists and on a plain
// model, and after each one the two must agree on every element, the storage and every
// reference count.
#include "ZYMListFuzzer.h"
#include "ZYMListOracle.h"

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
  const void* Slots = nullptr; // the list's slots, to tell qsort's calls from the check sort's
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
    gBroken.ThrewInSlots = inSlots(iLeft) && inSlots(iRight);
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
    int op = ioInput.Byte() % 23;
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
      list.Append(value);
      model.Append(handle);
      return "Append(value)";
    }
    case 1: {
      int j = ioInput.Byte() % kLists;
      std::vector<int> added = _Models[j].Items;
      if (model.Size() + static_cast<int>(added.size()) > kMaxSize)
        return nullptr;
      list.Append(L(j));
      model.AppendAll(added);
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
      if (after)
        list.InsertAfter(pos, value);
      else
        list.InsertAt(pos, value);
      model.GrowForOne();
      model.Items.insert(model.Items.begin() + (at - 1), handle);
      return after ? "InsertAfter" : "InsertAt";
    }
    case 4: {
      int pos = Position(ioInput, model.Size());
      if (pos < 1 || pos > model.Size())
        return nullptr;
      const Var& value = Value(ioInput, temporary, handle);
      list.Replace(pos, value);
      model.Items[pos - 1] = handle;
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
      list.Size(count, fill);
      if (count < model.Size()) {
        model.Items.resize(count);
      } else if (count > model.Size()) {
        model.GrowTo(count);
        model.Items.resize(count, withFill ? handle : 0);
      }
      return "Size(count, fill)";
    }
    case 10: {
      int j = ioInput.Byte() % kLists;
      auto copy = std::make_unique<ProbedList>(L(j));
      _Lists[i] = std::move(copy);
      model = Model::CopyOf(_Models[j]);
      return "copy constructor";
    }
    case 11: {
      int j = ioInput.Byte() % kLists;
      list = L(j);
      if (i != j) {
        model.Items = _Models[j].Items;
        model.GrowTo(model.Size());
      }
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
      Expect(list.Locate(value, from) == LocateIn(model.Items, handle, from), "Locate",
             "wrong position");
      return "Locate";
    }
    case 14: {
      const Var& value = Value(ioInput, temporary, handle);
      int expected = 0;
      for (int item : model.Items)
        expected += IdentityOf(item) == IdentityOf(handle);
      Expect(list.NbOccur(value) == expected, "NbOccur", "wrong count");
      return "NbOccur";
    }
    case 15: {
      const Var& value = Value(ioInput, temporary, handle);
      int pos = LocateIn(model.Items, handle, 1);
      Expect(list.RemoveValue(value) == pos, "RemoveValue", "wrong position");
      if (pos)
        model.Items.erase(model.Items.begin() + (pos - 1));
      return "RemoveValue";
    }
    case 16: {
      int j = ioInput.Byte() % kLists;
      int expected = 0;
      if (i == j) {
        expected = model.Size();
        model = Model();
      } else {
        for (int item : _Models[j].Items)
          if (int pos = LocateIn(model.Items, item, 1)) {
            model.Items.erase(model.Items.begin() + (pos - 1));
            ++expected;
          }
      }
      Expect(list.Remove(L(j)) == expected, "Remove(list)", "wrong count");
      return "Remove(list)";
    }
    case 17: {
      int before = model.Size();
      model.Items.erase(std::remove_if(model.Items.begin(), model.Items.end(),
                                       [](int item) { return IdentityOf(item) == 0; }),
                        model.Items.end());
      Expect(list.RemoveNulls() == before - model.Size(), "RemoveNulls", "wrong count");
      return "RemoveNulls";
    }
    case 18: {
      std::vector<int> survivors, repeats;
      if (model.Size() > 1) {
        SplitDuplicates(model.Items, survivors, repeats);
        model.Items = survivors;
      }
      Expect(list.RemoveDuplicates() == static_cast<int>(repeats.size()), "RemoveDuplicates()",
             "wrong count");
      return "RemoveDuplicates()";
    }
    case 19: {
      int j = ioInput.Byte() % kLists;
      if (_Models[j].Size() + model.Size() > kMaxSize)
        return nullptr;
      list.RemoveDuplicates(L(j));
      if (model.Size() > 1) {
        std::vector<int> survivors, repeats;
        SplitDuplicates(model.Items, survivors, repeats);
        model.Items = survivors;
        // Into itself: the repeated elements follow the survivors.
        for (int item : repeats)
          if (i == j)
            model.Items.push_back(item);
          else
            _Models[j].Append(item);
      }
      return "RemoveDuplicates(ioRemoved)";
    }
    case 20: {
      int j = ioInput.Byte() % kLists;
      int k = ioInput.Byte() % kLists;
      const Model& first = _Models[i];
      const Model& second = _Models[j];
      if (_Models[k].Size() + first.Size() > kMaxSize)
        return nullptr;
      std::vector<int> common = CommonElements(first.Items, second.Items, i == j);
      List::Intersection(L(i), L(j), L(k));
      if (i == j)
        _Models[k].AppendAll(common);
      else
        for (int item : common)
          _Models[k].Append(item);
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
    default: {
      int j = ioInput.Byte() % kLists;
      int equal = model.Items == _Models[j].Items ? 1 : 0;
      Expect((list == L(j)) == equal, "operator==", "wrong answer");
      Expect((list != L(j)) == 1 - equal, "operator!=", "wrong answer");
      return "operator==";
    }
    }
  }

  Pool _Pool;
  std::array<std::unique_ptr<ProbedList>, kLists> _Lists;
  std::array<Model, kLists> _Models;
};

} // namespace

unsigned long long zym_fuzz::ListOperations() {
  return OperationCount;
}

#if defined(ZYM_LIBFUZZER)
// libFuzzer owns main: report the operations when it exits.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::fprintf(stderr, "list operations: %llu\n", zym_fuzz::ListOperations()); });
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize) {
  Reader input(iData, iSize);
  Session session;
  session.Run(input);
  return 0;
}
