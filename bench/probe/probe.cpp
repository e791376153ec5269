// Times the feature list against std::vector as its users write it, and against a std::vector
// that pays what the list's contract imposes, on the same work; writes the ratios as JSON.
//
// Usage: zym-probe CASES OUT.json, where CASES has one "Operation n" per line. The containers
// of a case take turns, batch by batch, in an order that rotates every round; each batch runs
// the work some times on inputs prepared outside the clock, and is timed in thread CPU time.
// A ratio is the fastest batch's time per run of the list over that of its peer (on a
// shared machine, noise only ever adds time). Every run's result is
// checked, and every reference count must be back where it was after each case.
#include "ProbeFeatures.h"

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"

#include <absl/container/flat_hash_set.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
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
// reference given back at once.
IUnknown* IdentityOf(const ProbeFeature& iFeature) {
  IUnknown* held = iFeature.GetIUnknown();
  void* identity = nullptr;
  if (held)
    held->QueryInterface(CLSID_ZYMBaseUnknown, &identity);
  if (identity)
    static_cast<IUnknown*>(identity)->Release();
  return static_cast<IUnknown*>(identity);
}

// The inputs of one size n.
struct Inputs {
  explicit Inputs(int iN) : N(iN) {
    Distinct = ProbeCreateFeatures(iN, 0);
    std::mt19937_64 random(0x5eed0000u + static_cast<unsigned>(iN));
    Shuffled = Distinct;
    std::shuffle(Shuffled.begin(), Shuffled.end(), random);
    // Half of the elements repeat earlier ones.
    for (int i = 0; i < iN; ++i)
      Repeats.push_back(Shuffled[static_cast<std::size_t>(i % (iN - iN / 2))]);
    std::shuffle(Repeats.begin(), Repeats.end(), random);
    // Half of the elements are objects of Distinct, the others new ones.
    Other = ProbeCreateFeatures(iN - iN / 2, iN);
    Other.insert(Other.end(), Shuffled.begin(), Shuffled.begin() + iN / 2);
    std::shuffle(Other.begin(), Other.end(), random);
    for (const ProbeFeature& f : Distinct)
      PointerSum += reinterpret_cast<std::uintptr_t>(f.GetIUnknown());
  }
  long References() const {
    long total = 0;
    for (const Vec* objects : {&Distinct, &Other})
      for (const ProbeFeature& f : *objects)
        total += static_cast<long>(f.Get()->GetRefCount());
    return total;
  }

  int N;
  Vec Distinct, Shuffled, Repeats, Other;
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

// One container's side of a case. Batch(k) prepares k inputs, times k runs on them and answers
// the nanoseconds; the last run's result goes to oResult.
struct Side {
  std::string Container;
  std::function<double(int, long&)> Batch;
};

volatile long Sink;

template <class Scratch, class Prepare, class Work>
Side MakeSide(const char* iContainer, Prepare iPrepare, Work iWork) {
  return {iContainer, [iPrepare, iWork](int iRuns, long& oResult) {
            std::vector<Scratch> scratch(static_cast<std::size_t>(iRuns));
            for (Scratch& s : scratch)
              iPrepare(s);
            long result = 0;
            const double start = CpuNanoseconds();
            for (Scratch& s : scratch) {
              result = iWork(s);
              Sink = result;
            }
            const double time = CpuNanoseconds() - start;
            oResult = result;
            return time;
          }};
}

struct Nothing {};
auto NoPreparation = [](auto&) {};

struct Case {
  std::vector<Side> Sides; // the list first, then std::vector, then the contract limit if any
  long Expected = 0;
};

// The list's sort comparison, reached through a pointer the compiler cannot follow.
List::CompareFunction volatile SortComparison = &ProbeCompareNumbers;

Case MakeCase(const std::string& iOperation, const Inputs& iIn, const List& iDistinct,
              const List& iOther, const List& iShuffled, const List& iRepeats) {
  const Vec& distinct = iIn.Distinct;
  const int n = iIn.N;
  Case c;
  auto side = [&c](Side iSide) { c.Sides.push_back(std::move(iSide)); };
  if (iOperation == "Append") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      List list;
      for (const ProbeFeature& f : distinct)
        list.Append(f);
      return static_cast<long>(list.Size());
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct)
        v.push_back(f);
      return static_cast<long>(v.size());
    }));
    side(MakeSide<Nothing>("limit", NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct) {
        v.emplace_back();
        v.back() = f;
      }
      return static_cast<long>(v.size());
    }));
    c.Expected = n;
  } else if (iOperation == "BulkAppend") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      List list;
      list.Append(iDistinct);
      return static_cast<long>(list.Size());
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      Vec v;
      v.insert(v.end(), distinct.begin(), distinct.end());
      return static_cast<long>(v.size());
    }));
    side(MakeSide<Nothing>("limit", NoPreparation, [&](Nothing&) {
      Vec v;
      v.resize(distinct.size());
      StoreAll(distinct, v.data());
      return static_cast<long>(v.size());
    }));
    c.Expected = n;
  } else if (iOperation == "Copy") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      List copy(iDistinct);
      return static_cast<long>(copy.Size());
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      Vec copy(distinct);
      return static_cast<long>(copy.size());
    }));
    side(MakeSide<Nothing>("limit", NoPreparation, [&](Nothing&) {
      Vec copy(distinct.size());
      StoreAll(distinct, copy.data());
      return static_cast<long>(copy.size());
    }));
    c.Expected = n;
  } else if (iOperation == "Assign") {
    side(MakeSide<List>(
        "list", [&](List& s) { s = iDistinct; },
        [&](List& s) {
          s = iDistinct;
          return static_cast<long>(s.Size());
        }));
    auto fill = [&](Vec& s) { s = distinct; };
    side(MakeSide<Vec>("vector", fill, [&](Vec& s) {
      s = distinct;
      return static_cast<long>(s.size());
    }));
    side(MakeSide<Vec>("limit", fill, [&](Vec& s) {
      for (auto slot = s.rbegin(); slot != s.rend(); ++slot)
        *slot = ProbeFeature();
      s.resize(distinct.size());
      StoreAll(distinct, s.data());
      return static_cast<long>(s.size());
    }));
    c.Expected = n;
  } else if (iOperation == "InsertFront") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      List list;
      for (const ProbeFeature& f : distinct)
        list.InsertAt(1, f);
      return static_cast<long>(list[1]->GetFeatureId());
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      Vec v;
      for (const ProbeFeature& f : distinct)
        v.insert(v.begin(), f);
      return static_cast<long>(v.front()->GetFeatureId());
    }));
    c.Expected = n - 1;
  } else if (iOperation == "RemoveFront") {
    side(MakeSide<List>(
        "list", [&](List& s) { s = iDistinct; },
        [](List& s) {
          long removed = 0;
          for (; s.Size() > 0; ++removed)
            s.RemovePosition(1);
          return removed;
        }));
    side(MakeSide<Vec>(
        "vector", [&](Vec& s) { s = distinct; },
        [](Vec& s) {
          long removed = 0;
          for (; !s.empty(); ++removed)
            s.erase(s.begin());
          return removed;
        }));
    c.Expected = n;
  } else if (iOperation == "Read") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (int pos = 1, size = iDistinct.Size(); pos <= size; ++pos)
        sum += reinterpret_cast<std::uintptr_t>(iDistinct[pos].GetIUnknown());
      return static_cast<long>(sum);
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (std::size_t i = 0; i < distinct.size(); ++i)
        sum += reinterpret_cast<std::uintptr_t>(distinct[i].GetIUnknown());
      return static_cast<long>(sum);
    }));
    side(MakeSide<Nothing>("limit", NoPreparation, [&](Nothing&) {
      std::uintptr_t sum = 0;
      for (int pos = 1, size = static_cast<int>(distinct.size()); pos <= size; ++pos)
        sum += reinterpret_cast<std::uintptr_t>(ProbeCheckedAt(distinct, pos).GetIUnknown());
      return static_cast<long>(sum);
    }));
    c.Expected = static_cast<long>(iIn.PointerSum);
  } else if (iOperation == "RangeFor") {
    auto sum = [](const auto& iContainer) {
      std::uintptr_t total = 0;
      for (const ProbeFeature& f : iContainer)
        total += reinterpret_cast<std::uintptr_t>(f.GetIUnknown());
      return static_cast<long>(total);
    };
    side(MakeSide<Nothing>("list", NoPreparation, [&, sum](Nothing&) { return sum(iDistinct); }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&, sum](Nothing&) { return sum(distinct); }));
    c.Expected = static_cast<long>(iIn.PointerSum);
  } else if (iOperation == "Locate") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      return static_cast<long>(iDistinct.Locate(distinct.back(), 1));
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
      IUnknown* wanted = IdentityOf(distinct.back());
      for (std::size_t i = 0; i < distinct.size(); ++i)
        if (IdentityOf(distinct[i]) == wanted)
          return static_cast<long>(i + 1);
      return 0L;
    }));
    c.Expected = n;
  } else if (iOperation == "RemoveDuplicates") {
    side(MakeSide<List>(
        "list", [&](List& s) { s = iRepeats; },
        [](List& s) { return static_cast<long>(s.RemoveDuplicates()); }));
    side(MakeSide<Vec>(
        "vector", [&](Vec& s) { s = iIn.Repeats; },
        [](Vec& s) {
          if (s.size() < 2)
            return 0L;
          absl::flat_hash_set<IUnknown*> seen;
          seen.reserve(s.size());
          auto end = std::remove_if(s.begin(), s.end(), [&seen](const ProbeFeature& f) {
            IUnknown* identity = IdentityOf(f);
            return identity != nullptr && !seen.insert(identity).second;
          });
          long removed = static_cast<long>(s.end() - end);
          s.erase(end, s.end());
          return removed;
        }));
    c.Expected = n / 2;
  } else if (iOperation == "Intersection") {
    side(MakeSide<Nothing>("list", NoPreparation, [&](Nothing&) {
      List common;
      List::Intersection(iDistinct, iOther, common);
      return static_cast<long>(common.Size());
    }));
    side(MakeSide<Nothing>("vector", NoPreparation, [&](Nothing&) {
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
  } else if (iOperation == "Sort" || iOperation == "SortVerified") {
    // With ZYM_SORT_CHECK=1 in the environment the list's sort verifies: that is SortVerified.
    auto witness = [n](const ProbeFeature& iFirst, const ProbeFeature& iLast) {
      return static_cast<long>(iFirst->GetFeatureId()) * n + iLast->GetFeatureId();
    };
    side(MakeSide<List>(
        "list", [&](List& s) { s = iShuffled; },
        [witness](List& s) {
          s.QuickSort(SortComparison);
          return witness(s[1], s[s.Size()]);
        }));
    auto fill = [&](Vec& s) { s = iIn.Shuffled; };
    side(MakeSide<Vec>("vector", fill, [witness](Vec& s) {
      std::sort(s.begin(), s.end(), [](const ProbeFeature& a, const ProbeFeature& b) {
        return a->GetFeatureId() < b->GetFeatureId();
      });
      return witness(s.front(), s.back());
    }));
    side(MakeSide<Vec>("limit", fill, [witness](Vec& s) {
      const List::CompareFunction compare = SortComparison;
      std::sort(s.begin(), s.end(), [compare](const ProbeFeature& a, const ProbeFeature& b) {
        return compare(const_cast<ProbeFeature*>(&a), const_cast<ProbeFeature*>(&b)) < 0;
      });
      return witness(s.front(), s.back());
    }));
    c.Expected = n - 1;
  } else {
    std::fprintf(stderr, "unknown operation %s\n", iOperation.c_str());
    std::exit(2);
  }
  return c;
}

double Fastest(const std::vector<double>& iValues) {
  return *std::min_element(iValues.begin(), iValues.end());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CASES OUT.json\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::pair<std::string, int>> cases;
  std::string operation;
  int n = 0;
  while (in >> operation >> n)
    cases.emplace_back(operation, n);

  const double kBatchNs = 2e6;       // a batch lasts about this long, so the clock's cost is small
  const double kCaseNs = 4e8;        // the time given to each case, all containers together
  const long kPreparedMax = 4000000; // elements prepared at once for one batch
  int failures = 0;
  std::string json = "{\"figures\": [";
  std::map<int, std::unique_ptr<Inputs>> inputs;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& [name, size] = cases[index];
    std::unique_ptr<Inputs>& slot = inputs[size];
    if (!slot)
      slot = std::make_unique<Inputs>(size);
    const Inputs& in1 = *slot;
    const long referencesBefore = in1.References();
    std::vector<double> perRun[3];
    {
      List distinct = ListOf(in1.Distinct), other = ListOf(in1.Other);
      List shuffled = ListOf(in1.Shuffled), repeats = ListOf(in1.Repeats);
      Case c = MakeCase(name, in1, distinct, other, shuffled, repeats);
      const std::size_t sides = c.Sides.size();
      // One run each to size the batches: the slowest side sets them all.
      double slowest = 1;
      long result = 0;
      for (Side& s : c.Sides)
        slowest = std::max(slowest, s.Batch(1, result));
      int runs = static_cast<int>(std::clamp(kBatchNs / slowest, 1.0, 1e5));
      runs = static_cast<int>(std::min<long>(runs, std::max<long>(1, kPreparedMax / size)));
      const int rounds =
          static_cast<int>(std::clamp(kCaseNs / (slowest * runs * sides), 7.0, 201.0));
      for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < sides; ++k) {
          std::size_t at = (k + static_cast<std::size_t>(round)) % sides;
          double ns = c.Sides[at].Batch(runs, result);
          perRun[at].push_back(ns / runs);
          if (result != c.Expected) {
            std::fprintf(stderr, "%s/%s/%d: result %ld instead of %ld\n", name.c_str(),
                         c.Sides[at].Container.c_str(), size, result, c.Expected);
            ++failures;
          }
        }
      const double list = Fastest(perRun[0]), peer = Fastest(perRun[1]);
      const double limit = sides > 2 ? Fastest(perRun[2]) : peer;
      std::printf("%-16s %8d  list %12.1f ns  vector %12.1f ns  limit %12.1f ns  "
                  "ratios %.3f / %.3f\n",
                  name.c_str(), size, list, peer, limit, list / peer, list / limit);
      std::fflush(stdout);
      char entry[256];
      std::snprintf(entry, sizeof entry,
                    "%s\n {\"operation\": \"%s\", \"n\": %d, \"peer\": %.4f, \"limit\": %.4f}",
                    index ? "," : "", name.c_str(), size, list / peer, list / limit);
      json += entry;
    }
    if (in1.References() != referencesBefore) {
      std::fprintf(stderr, "%s/%d: reference counts changed\n", name.c_str(), size);
      ++failures;
    }
  }
  json += "\n]}\n";
  std::ofstream(argv[2]) << json;
  inputs.clear();
  if (failures)
    std::fprintf(stderr, "%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
