// Times the feature list against std::vector as its users write it, and against a std::vector
// that pays what the list's contract imposes, on the same work; writes the ratios, and the list's
// and std::vector's times per run, as JSON.
//
// Usage: zym-probe CASES OUT.json [REPETITIONS [MIN_SECONDS]], where CASES has one
// "Operation n" per line, or "Operation n repetitions" for a case of its own count. An operation
// named Op.interleaved.* or Op.scattered.* runs on objects allocated between other blocks of the
// heap, held in allocation order or in a random order; Op.*.cold flushes the caches off the clock
// before each of a fixed number of runs. Each container of a case is measured REPETITIONS times
// (25), every repetition lasting at least MIN_SECONDS of thread CPU time (0.02); the repetitions of
// all containers of all cases run in one random order. A ratio is the list's fastest repetition
// over its peer's (on a shared machine, noise only ever adds time; for a cold case the medians').
// Every repetition's result is checked, and so are the reference counts after it.
#include "ProbeFeatures.h"

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <absl/container/flat_hash_set.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using List = ZYMListValZYMIMmiMechanicalFeature_var;
using Vec = std::vector<ProbeFeature>;

double CpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The identity that the list compares: what QueryInterface(CLSID_ZYMBaseUnknown) stores, its
// reference given back at once. Always inlined, whatever the compiler would choose for each loop.
__attribute__((always_inline)) inline IUnknown* IdentityOf(const ProbeFeature& iFeature) {
  IUnknown* held = iFeature.GetIUnknown();
  if (!held)
    return nullptr;
  void* identity = nullptr;
  held->QueryInterface(CLSID_ZYMBaseUnknown, &identity);
  if (identity)
    static_cast<IUnknown*>(identity)->Release();
  return static_cast<IUnknown*>(identity);
}

// What std::erase_if of C++20 does (the erase-remove idiom); answers how many went.
template <class Predicate>
long EraseIf(Vec& ioVector, Predicate iRemoved) {
  auto end = std::remove_if(ioVector.begin(), ioVector.end(), iRemoved);
  const long removed = static_cast<long>(ioVector.end() - end);
  ioVector.erase(end, ioVector.end());
  return removed;
}

// Where the objects lie: one after another (packed), or each followed by one or two other
// blocks of 16 to 240 bytes, kept alive, and held in allocation order (interleaved) or in an
// order drawn with std::mt19937 seeded 20261226 + n (scattered), the generator that also
// draws the blocks.
enum class Layout { Packed, Interleaved, Scattered };

std::vector<std::unique_ptr<char[]>>& Fillers() {
  static std::vector<std::unique_ptr<char[]>> fillers;
  return fillers;
}

Vec CreateFeatures(Layout iLayout, int iCount, int iFirst, std::mt19937& ioPlacing) {
  if (iLayout == Layout::Packed)
    return ProbeCreateFeatures(iCount, iFirst);
  Vec made;
  std::uniform_int_distribution<int> blocks(1, 2), bytes(16, 240);
  for (int i = 0; i < iCount; ++i) {
    made.push_back(ProbeCreateFeatures(1, iFirst + i)[0]);
    for (int k = blocks(ioPlacing); k > 0; --k)
      Fillers().emplace_back(new char[static_cast<std::size_t>(bytes(ioPlacing))]);
  }
  return made;
}

// The inputs of one size n, as the published cases define them: features numbered 0..n-1 in
// creation order, held in the layout's order; the same in an order drawn with std::mt19937
// seeded 20261223 + n; n elements of which n/2 repeat the first n - n/2 features; and n
// elements of which n/2 are features of the first input and n - n/2 new ones, created after
// them, then one more that nothing holds (the absent value). The three orders are drawn in that
// sequence from the one generator. Then n elements, the first n - n/2 features in order each
// followed by a null; and the last n/10 features, in order.
struct Inputs {
  Inputs(int iN, Layout iLayout) : N(iN) {
    std::mt19937 placing(20261226u + static_cast<unsigned>(iN));
    Distinct = CreateFeatures(iLayout, iN, 0, placing);
    if (iLayout == Layout::Scattered)
      std::shuffle(Distinct.begin(), Distinct.end(), placing);
    std::mt19937 random(20261223u + static_cast<unsigned>(iN));
    Shuffled = Distinct;
    std::shuffle(Shuffled.begin(), Shuffled.end(), random);
    const int kept = iN - iN / 2;
    for (int i = 0; i < iN; ++i)
      Repeats.push_back(Distinct[static_cast<std::size_t>(i % kept)]);
    std::shuffle(Repeats.begin(), Repeats.end(), random);
    Other.assign(Shuffled.begin(), Shuffled.begin() + iN / 2);
    Vec fresh = CreateFeatures(iLayout, iN - iN / 2 + 1, iN, placing);
    Absent = fresh.back();
    fresh.pop_back();
    Other.insert(Other.end(), fresh.begin(), fresh.end());
    std::shuffle(Other.begin(), Other.end(), random);
    for (int i = 0; i < iN; ++i)
      Sparse.push_back(i % 2 ? ProbeFeature() : Distinct[static_cast<std::size_t>(i / 2)]);
    Tail.assign(Distinct.end() - iN / 10, Distinct.end());
    for (const ProbeFeature& f : Distinct)
      PointerSum += reinterpret_cast<std::uintptr_t>(f.GetIUnknown());
  }
  long References() const {
    long total = 0;
    for (const Vec* objects : {&Distinct, &Other})
      for (const ProbeFeature& f : *objects)
        total += static_cast<long>(f.Get()->GetRefCount());
    return total + static_cast<long>(Absent.Get()->GetRefCount());
  }

  int N;
  Vec Distinct, Shuffled, Repeats, Other, Sparse, Tail;
  ProbeFeature Absent;
  std::uintptr_t PointerSum = 0;
};

List ListOf(const Vec& iFeatures) {
  List list;
  for (const ProbeFeature& f : iFeatures)
    list.Append(f);
  return list;
}

// What the contract imposes on a store: the runtime's out-of-line assignment into a null slot.
void StoreAll(const Vec& iFrom, ProbeFeature* oSlots) {
  for (const ProbeFeature& f : iFrom)
    *oSlots++ = f;
}

// One container's side of a case. Repetition(t) runs the work until at least t nanoseconds of
// thread CPU time are measured and answers the nanoseconds per run; the last run's result goes
// to oResult. Work that consumes its input runs on scratch copies prepared off the clock, a
// batch of 4096 elements' worth (at least one copy) at a time, every batch timed; other work
// runs on one scratch object, its iteration count first sized so that one timed block lasts t.
struct Side {
  std::string Container;
  std::function<double(double, long&)> Repetition;
};

constexpr long kBatchSlots = 4096;

// Cold cases: before each run, twice the last-level cache's bytes (at least 64 MiB) are
// written off the clock; a repetition is a fixed number of runs, fewer as n grows.
std::size_t ColdFlushBytes() {
  long largest = 0;
  for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE})
    largest = std::max(largest, sysconf(name));
  return std::max<std::size_t>(2 * static_cast<std::size_t>(largest), std::size_t(64) << 20);
}

void FlushCaches() {
  static std::vector<unsigned char> buffer(ColdFlushBytes());
  for (std::size_t i = 0; i < buffer.size(); i += 64)
    ++buffer[i];
  asm volatile("" : : "r"(buffer.data()) : "memory");
}

// As the suite: eight runs of 10^5 per repetition, one of 10^6.
long ColdRuns(int iN) {
  return std::clamp<long>(800000 / std::max(iN, 1), 1, 20);
}

// Whether the sides being made belong to a cold case.
bool gMakingCold = false;

// Keeps `iValue` observable without a store to memory, so the loop around the work stays small.
inline void Escape(long iValue) {
  asm volatile("" : : "r"(iValue) : "memory");
}

// One run, out of line in every case: what is timed is a call of a function that does the
// operation once, whatever the compiler would otherwise inline into the measuring loop.
template <class Work, class Scratch>
__attribute__((noinline)) long RunOnce(const Work& iWork, Scratch& ioScratch) {
  return iWork(ioScratch);
}

template <class Scratch, class Prepare, class Work>
Side MakeSide(const char* iContainer, bool iFresh, int iN, Prepare iPrepare, Work iWork) {
  const bool cold = gMakingCold;
  return {iContainer, [cold, iFresh, iN, iPrepare, iWork](double iMinNs, long& oResult) {
            const long batch =
                iFresh && !cold ? std::max<long>(1, kBatchSlots / std::max(iN, 1)) : 1;
            std::vector<Scratch> scratch(static_cast<std::size_t>(batch));
            long result = 0;
            double measured = 0;
            long runs = 0;
            if (cold) {
              Scratch& s = scratch[0];
              if (!iFresh)
                iPrepare(s);
              for (; runs < ColdRuns(iN); ++runs) {
                if (iFresh)
                  iPrepare(s);
                FlushCaches();
                const double start = CpuNanoseconds();
                result = RunOnce(iWork, s);
                Escape(result);
                measured += CpuNanoseconds() - start;
              }
            } else if (iFresh) {
              while (measured < iMinNs) {
                for (Scratch& s : scratch)
                  iPrepare(s);
                const double start = CpuNanoseconds();
                for (Scratch& s : scratch) {
                  result = RunOnce(iWork, s);
                  Escape(result);
                }
                measured += CpuNanoseconds() - start;
                runs += batch;
              }
            } else {
              Scratch& s = scratch[0];
              iPrepare(s);
              for (long iterations = 1;;) {
                const double start = CpuNanoseconds();
                for (long k = 0; k < iterations; ++k) {
                  result = RunOnce(iWork, s);
                  Escape(result);
                }
                measured = CpuNanoseconds() - start;
                runs = iterations;
                if (measured >= iMinNs)
                  break;
                // Grow as the time so far predicts, at most tenfold, with a margin.
                const double predicted =
                    measured > 0 ? 1.4 * iMinNs / measured * iterations : 10.0 * iterations;
                iterations =
                    static_cast<long>(std::clamp(predicted, iterations + 1.0, 10.0 * iterations));
              }
            }
            oResult = result;
            return measured / static_cast<double>(runs);
          }};
}

struct Nothing {};
auto NoPreparation = [](auto&) {};

struct Case {
  std::string Operation;
  int N = 0;
  std::vector<Side> Sides; // the list first, then std::vector, then the contract limit if any
  long Expected = 0;
};

// The list's sort comparison, reached through a pointer the compiler cannot follow.
List::CompareFunction volatile SortComparison = &ProbeCompareNumbers;

// A case's operation without its layout and temperature: Op of Op.layout.cold|warm.
std::string BaseOperation(const std::string& iName) {
  return iName.substr(0, iName.find('.'));
}

Layout LayoutOf(const std::string& iName) {
  if (iName.find(".interleaved.") != std::string::npos)
    return Layout::Interleaved;
  if (iName.find(".scattered.") != std::string::npos)
    return Layout::Scattered;
  return Layout::Packed;
}

// Everything of one size and layout that the cases read: the inputs and their copies in lists.
struct Sized {
  Sized(int iN, Layout iLayout)
      : In(iN, iLayout), Distinct(ListOf(In.Distinct)), Other(ListOf(In.Other)),
        Shuffled(ListOf(In.Shuffled)), Repeats(ListOf(In.Repeats)), Sparse(ListOf(In.Sparse)),
        Tail(ListOf(In.Tail)) {}
  Inputs In;
  List Distinct, Other, Shuffled, Repeats, Sparse, Tail;
};

Case MakeCase(const std::string& iName, const Sized& iSized) {
  const Inputs& iIn = iSized.In;
  const List &iDistinct = iSized.Distinct, &iOther = iSized.Other, &iShuffled = iSized.Shuffled,
             &iRepeats = iSized.Repeats;
  const Vec& distinct = iIn.Distinct;
  const int n = iIn.N;
  Case c;
  c.Operation = iName;
  c.N = n;
  const std::string operation = BaseOperation(iName);
  gMakingCold = iName.size() > 5 && iName.compare(iName.size() - 5, 5, ".cold") == 0;
  // Whether the work consumes its input: then every run gets a scratch copy.
  const bool fresh = operation == "RemoveFront" || operation == "RemoveDuplicates" ||
                     operation == "RemoveNulls" || operation == "RemoveList" ||
                     operation == "Sort" || operation == "SortVerified" || operation == "Destroy";
  auto side = [&c](Side iSide) { c.Sides.push_back(std::move(iSide)); };
  if (operation == "Append") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      List list;
      for (const ProbeFeature& f : distinct)
        list.Append(f);
      return static_cast<long>(list.Size());
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct)
        v.push_back(f);
      return static_cast<long>(v.size());
    }));
    side(MakeSide<Nothing>("limit", fresh, n, NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct) {
        v.emplace_back();
        v.back() = f;
      }
      return static_cast<long>(v.size());
    }));
    c.Expected = n;
  } else if (operation == "BulkAppend") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      List list;
      list.Append(iDistinct);
      return static_cast<long>(list.Size());
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      Vec v;
      v.insert(v.end(), distinct.begin(), distinct.end());
      return static_cast<long>(v.size());
    }));
    side(MakeSide<Nothing>("limit", fresh, n, NoPreparation, [&](Nothing&) {
      Vec v;
      v.resize(distinct.size());
      StoreAll(distinct, v.data());
      return static_cast<long>(v.size());
    }));
    c.Expected = n;
  } else if (operation == "Copy") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      List copy(iDistinct);
      return static_cast<long>(copy.Size());
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      Vec copy(distinct);
      return static_cast<long>(copy.size());
    }));
    side(MakeSide<Nothing>("limit", fresh, n, NoPreparation, [&](Nothing&) {
      Vec copy(distinct.size());
      StoreAll(distinct, copy.data());
      return static_cast<long>(copy.size());
    }));
    c.Expected = n;
  } else if (operation == "Assign") {
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iDistinct; },
        [&](List& s) {
          s = iDistinct;
          return static_cast<long>(s.Size());
        }));
    auto fill = [&](Vec& s) { s = distinct; };
    side(MakeSide<Vec>("vector", fresh, n, fill, [&](Vec& s) {
      s = distinct;
      return static_cast<long>(s.size());
    }));
    side(MakeSide<Vec>("limit", fresh, n, fill, [&](Vec& s) {
      for (auto slot = s.rbegin(); slot != s.rend(); ++slot)
        *slot = ProbeFeature();
      s.resize(distinct.size());
      StoreAll(distinct, s.data());
      return static_cast<long>(s.size());
    }));
    c.Expected = n;
  } else if (operation == "Reassign") {
    // The same n in the other order at each run: every slot changes.
    IUnknown* const first = distinct.front().GetIUnknown();
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iDistinct; },
        [&, first](List& s) {
          s = s.Size() > 0 && s[1].GetIUnknown() == first ? iShuffled : iDistinct;
          return static_cast<long>(s.Size());
        }));
    auto next = [&, first](const Vec& iNow) -> const Vec& {
      return !iNow.empty() && iNow.front().GetIUnknown() == first ? iIn.Shuffled : distinct;
    };
    auto fill = [&](Vec& s) { s = distinct; };
    side(MakeSide<Vec>("vector", fresh, n, fill, [next](Vec& s) {
      s = next(s);
      return static_cast<long>(s.size());
    }));
    side(MakeSide<Vec>("limit", fresh, n, fill, [next](Vec& s) {
      const Vec& source = next(s);
      for (auto slot = s.rbegin(); slot != s.rend(); ++slot)
        *slot = ProbeFeature();
      s.resize(source.size());
      StoreAll(source, s.data());
      return static_cast<long>(s.size());
    }));
    c.Expected = n;
  } else if (operation == "InsertFront") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      List list;
      for (const ProbeFeature& f : distinct)
        list.InsertAt(1, f);
      return static_cast<long>(list[1]->GetFeatureId());
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct)
        v.insert(v.begin(), f);
      return static_cast<long>(v.front()->GetFeatureId());
    }));
    c.Expected = n - 1;
  } else if (operation == "RemoveFront") {
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iDistinct; },
        [](List& s) {
          long removed = 0;
          while (s.Size() > 0) {
            s.RemovePosition(1);
            ++removed;
          }
          return removed;
        }));
    side(MakeSide<Vec>(
        "vector", fresh, n, [&](Vec& s) { s = distinct; },
        [](Vec& s) {
          long removed = 0;
          while (!s.empty()) {
            s.erase(s.begin());
            ++removed;
          }
          return removed;
        }));
    c.Expected = n;
  } else if (operation == "Read") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (int pos = 1, size = iDistinct.Size(); pos <= size; ++pos)
        sum += reinterpret_cast<std::uintptr_t>(iDistinct[pos].GetIUnknown());
      return static_cast<long>(sum);
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (std::size_t i = 0; i < distinct.size(); ++i)
        sum += reinterpret_cast<std::uintptr_t>(distinct[i].GetIUnknown());
      return static_cast<long>(sum);
    }));
    side(MakeSide<Nothing>("limit", fresh, n, NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (int pos = 1, size = static_cast<int>(distinct.size()); pos <= size; ++pos)
        sum += reinterpret_cast<std::uintptr_t>(ProbeCheckedAt(distinct, pos).GetIUnknown());
      return static_cast<long>(sum);
    }));
    c.Expected = static_cast<long>(iIn.PointerSum);
  } else if (operation == "RangeFor") {
    auto sum = [](const auto& iContainer) {
      std::uintptr_t total = 0;
      for (const ProbeFeature& f : iContainer)
        total += reinterpret_cast<std::uintptr_t>(f.GetIUnknown());
      return static_cast<long>(total);
    };
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation,
                           [&, sum](Nothing&) { return sum(iDistinct); }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation,
                           [&, sum](Nothing&) { return sum(distinct); }));
    c.Expected = static_cast<long>(iIn.PointerSum);
  } else if (operation == "Locate") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      return static_cast<long>(iDistinct.Locate(distinct.back(), 1));
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      IUnknown* wanted = IdentityOf(distinct.back());
      auto found = std::find_if(distinct.begin(), distinct.end(), [wanted](const ProbeFeature& f) {
        return IdentityOf(f) == wanted;
      });
      return found == distinct.end() ? 0L : static_cast<long>(found - distinct.begin()) + 1;
    }));
    c.Expected = n;
  } else if (operation == "Destroy") {
    // The contract adds nothing to a destruction: std::vector is its limit too.
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iDistinct; },
        [](List& s) {
          const long size = s.Size();
          s.~List();
          new (&s) List();
          return size;
        }));
    side(MakeSide<Vec>(
        "vector", fresh, n, [&](Vec& s) { s = distinct; },
        [](Vec& s) {
          const long size = static_cast<long>(s.size());
          s.~Vec();
          new (&s) Vec();
          return size;
        }));
    c.Expected = n;
  } else if (operation == "LocateAbsent") {
    // Nor to a search: std::vector is its limit too.
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      return static_cast<long>(iDistinct.Locate(iIn.Absent, 1));
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      IUnknown* wanted = IdentityOf(iIn.Absent);
      auto found = std::find_if(distinct.begin(), distinct.end(), [wanted](const ProbeFeature& f) {
        return IdentityOf(f) == wanted;
      });
      return found == distinct.end() ? 0L : static_cast<long>(found - distinct.begin()) + 1;
    }));
    c.Expected = 0;
  } else if (operation == "RemoveDuplicates") {
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iRepeats; },
        [](List& s) { return static_cast<long>(s.RemoveDuplicates()); }));
    side(MakeSide<Vec>(
        "vector", fresh, n, [&](Vec& s) { s = iIn.Repeats; },
        [](Vec& s) {
          if (s.size() < 2)
            return 0L;
          absl::flat_hash_set<IUnknown*> seen;
          seen.reserve(s.size());
          return EraseIf(s, [&seen](const ProbeFeature& f) {
            IUnknown* identity = IdentityOf(f);
            return identity != nullptr && !seen.insert(identity).second;
          });
        }));
    c.Expected = n / 2;
  } else if (operation == "RemoveNulls") {
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iSized.Sparse; },
        [](List& s) { return static_cast<long>(s.RemoveNulls()); }));
    side(MakeSide<Vec>(
        "vector", fresh, n, [&](Vec& s) { s = iIn.Sparse; },
        [](Vec& s) {
          return EraseIf(s, [](const ProbeFeature& f) { return IdentityOf(f) == nullptr; });
        }));
    c.Expected = n / 2;
  } else if (operation == "RemoveList") {
    // The last n/10 elements, taken out of a copy of the n.
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iDistinct; },
        [&](List& s) { return static_cast<long>(s.Remove(iSized.Tail)); }));
    side(MakeSide<Vec>(
        "vector", fresh, n, [&](Vec& s) { s = distinct; },
        [&](Vec& s) {
          absl::flat_hash_set<IUnknown*> wanted;
          wanted.reserve(iIn.Tail.size());
          for (const ProbeFeature& f : iIn.Tail)
            wanted.insert(IdentityOf(f));
          return EraseIf(
              s, [&wanted](const ProbeFeature& f) { return wanted.contains(IdentityOf(f)); });
        }));
    c.Expected = n / 10;
  } else if (operation == "Intersection") {
    side(MakeSide<Nothing>("list", fresh, n, NoPreparation, [&](Nothing&) {
      List common;
      List::Intersection(iDistinct, iOther, common);
      return static_cast<long>(common.Size());
    }));
    side(MakeSide<Nothing>("vector", fresh, n, NoPreparation, [&](Nothing&) {
      absl::flat_hash_set<IUnknown*> right;
      right.reserve(iIn.Other.size());
      for (const ProbeFeature& f : iIn.Other)
        right.insert(IdentityOf(f));
      Vec common;
      for (auto f = distinct.rbegin(); f != distinct.rend(); ++f)
        if (right.contains(IdentityOf(*f)))
          common.push_back(*f);
      return static_cast<long>(common.size());
    }));
    c.Expected = n / 2;
  } else if (operation == "Sort" || operation == "SortVerified") {
    // With ZYM_SORT_CHECK=1 in the environment the list's sort verifies: that is SortVerified.
    auto witness = [n](const ProbeFeature& iFirst, const ProbeFeature& iLast) {
      return static_cast<long>(iFirst->GetFeatureId()) * n + iLast->GetFeatureId();
    };
    side(MakeSide<List>(
        "list", fresh, n, [&](List& s) { s = iShuffled; },
        [witness](List& s) {
          s.QuickSort(SortComparison);
          return witness(s[1], s[s.Size()]);
        }));
    auto fill = [&](Vec& s) { s = iIn.Shuffled; };
    side(MakeSide<Vec>("vector", fresh, n, fill, [witness](Vec& s) {
      std::sort(s.begin(), s.end(), [](const ProbeFeature& a, const ProbeFeature& b) {
        return a->GetFeatureId() < b->GetFeatureId();
      });
      return witness(s.front(), s.back());
    }));
    side(MakeSide<Vec>("limit", fresh, n, fill, [witness](Vec& s) {
      const List::CompareFunction compare = SortComparison;
      std::sort(s.begin(), s.end(), [compare](const ProbeFeature& a, const ProbeFeature& b) {
        return compare(const_cast<ProbeFeature*>(&a), const_cast<ProbeFeature*>(&b)) < 0;
      });
      return witness(s.front(), s.back());
    }));
    c.Expected = n - 1;
  } else {
    std::fprintf(stderr, "unknown operation %s\n", operation.c_str());
    std::exit(2);
  }
  return c;
}

// The repetition that stands for a case, as the suite's report takes it: the fastest (noise only
// adds time), or for a cold case the median (its runs start from the same flushed caches and
// spread both ways with the state of the memory system).
double Estimate(std::vector<double> iValues, bool iCold) {
  if (!iCold)
    return *std::min_element(iValues.begin(), iValues.end());
  std::sort(iValues.begin(), iValues.end());
  const std::size_t half = iValues.size() / 2;
  return iValues.size() % 2 ? iValues[half] : (iValues[half - 1] + iValues[half]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s CASES OUT.json [REPETITIONS [MIN_SECONDS]]\n", argv[0]);
    return 2;
  }
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 25;
  std::ifstream in(argv[1]);
  struct Wanted {
    std::string Operation;
    int N = 0;
    int Repetitions = 0;
  };
  std::vector<Wanted> wanted;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Wanted w;
    w.Repetitions = repetitions;
    if (fields >> w.Operation >> w.N) {
      fields >> w.Repetitions;
      wanted.push_back(w);
    }
  }
  const double minNs = (argc > 4 ? std::atof(argv[4]) : 0.02) * 1e9;
  const bool badCount = std::any_of(wanted.begin(), wanted.end(),
                                    [](const Wanted& iW) { return iW.Repetitions < 1; });
  if (repetitions < 1 || badCount || !(minNs > 0)) {
    std::fprintf(stderr, "repetitions and seconds must be positive\n");
    return 2;
  }

  using Key = std::pair<int, Layout>;
  std::map<Key, std::unique_ptr<Sized>> sized;
  std::map<Key, long> referencesBefore;
  std::vector<Case> cases;
  std::vector<Key> keys; // of each case
  for (const Wanted& w : wanted) {
    const Key key{w.N, LayoutOf(w.Operation)};
    keys.push_back(key);
    std::unique_ptr<Sized>& slot = sized[key];
    if (!slot) {
      slot = std::make_unique<Sized>(w.N, key.second);
      referencesBefore[key] = slot->In.References();
    }
    cases.push_back(MakeCase(w.Operation, *slot));
  }

  // Every repetition of every side of every case, in one random order.
  struct Unit {
    std::size_t CaseIndex, SideIndex;
  };
  std::vector<Unit> units;
  for (std::size_t c = 0; c < cases.size(); ++c)
    for (std::size_t k = 0; k < cases[c].Sides.size(); ++k)
      for (int r = 0; r < wanted[c].Repetitions; ++r)
        units.push_back({c, k});
  std::mt19937_64 order(0x0bde7u);
  std::shuffle(units.begin(), units.end(), order);

  std::vector<std::vector<std::vector<double>>> perRun(cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c)
    perRun[c].resize(cases[c].Sides.size());
  int failures = 0;
  for (const Unit& u : units) {
    Case& c = cases[u.CaseIndex];
    long result = 0;
    perRun[u.CaseIndex][u.SideIndex].push_back(c.Sides[u.SideIndex].Repetition(minNs, result));
    if (result != c.Expected) {
      std::fprintf(stderr, "%s/%s/%d: result %ld instead of %ld\n", c.Operation.c_str(),
                   c.Sides[u.SideIndex].Container.c_str(), c.N, result, c.Expected);
      ++failures;
    }
    const Key& key = keys[u.CaseIndex];
    if (sized[key]->In.References() != referencesBefore[key]) {
      std::fprintf(stderr, "%s/%s/%d: reference counts changed\n", c.Operation.c_str(),
                   c.Sides[u.SideIndex].Container.c_str(), c.N);
      ++failures;
    }
  }

  std::string json = "{\"figures\": [";
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    const bool cold =
        c.Operation.size() > 5 && c.Operation.compare(c.Operation.size() - 5, 5, ".cold") == 0;
    const double list = Estimate(perRun[index][0], cold);
    const double peer = Estimate(perRun[index][1], cold);
    const double limit = c.Sides.size() > 2 ? Estimate(perRun[index][2], cold) : peer;
    std::printf("%-30s %8d  list %12.1f ns  vector %12.1f ns  limit %12.1f ns  "
                "ratios %.3f / %.3f\n",
                c.Operation.c_str(), c.N, list, peer, limit, list / peer, list / limit);
    char entry[384];
    std::snprintf(entry, sizeof entry,
                  "%s\n {\"operation\": \"%s\", \"n\": %d, \"peer\": %.4f, \"limit\": %.4f, "
                  "\"list_ns\": %.1f, \"peer_ns\": %.1f}",
                  index ? "," : "", c.Operation.c_str(), c.N, list / peer, list / limit, list,
                  peer);
    json += entry;
  }
  json += "\n]}\n";
  std::ofstream(argv[2]) << json;
  cases.clear();
  sized.clear();
  Fillers().clear();
  if (failures)
    std::fprintf(stderr, "%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
