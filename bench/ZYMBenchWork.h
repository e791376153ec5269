// The work that the benchmarks time and the instruction counter counts: the same operations on
// the feature list and on three peer containers, over shared features of each size.
#pragma once

#include "ZYMBenchFeature.h"

#include "ZYMLISTV_ZYMIMmiMechanicalFeature.h"
#include "ZYMOmRuntimeObserve.h"

#include <sys/mman.h>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zym_bench {

using Feature = ZYMIMmiMechanicalFeature_var;
using List = ZYMListValZYMIMmiMechanicalFeature_var;
using Vector = std::vector<Feature>;
using SmallVector = boost::container::small_vector<Feature, 1>;
using InlinedVector = absl::InlinedVector<Feature, 1>;

/// std::vector held to the costs that the list's contract imposes and the peers' users skip:
/// every element is stored into a null slot through the runtime's out-of-line assignment, an
/// assignment first releases the old elements from the last to the first, sorting calls the C
/// comparison function through a pointer, and an indexed read is a bounds-checked call into
/// another module. Its ratio shows what is left once those costs are paid.
struct ContractVector : Vector {
  ContractVector() = default;
  ContractVector(const ContractVector& iOther) : Vector(iOther.size()) { StoreFrom(iOther); }
  ContractVector& operator=(const ContractVector& iOther) {
    if (this == &iOther)
      return *this;
    for (auto slot = rbegin(); slot != rend(); ++slot)
      *slot = Feature();
    resize(iOther.size());
    StoreFrom(iOther);
    return *this;
  }
  /// Stores `iOther`'s elements into the (null) slots from the first on.
  void StoreFrom(const Vector& iOther, std::size_t iFirst = 0) {
    Feature* slots = data() + iFirst;
    for (std::size_t i = 0; i < iOther.size(); ++i)
      slots[i] = iOther[i];
  }
};

/// Short names used in benchmark names and reports.
template <class C>
struct ContainerName;
template <>
struct ContainerName<List> {
  static constexpr const char* kValue = "list";
};
template <>
struct ContainerName<Vector> {
  static constexpr const char* kValue = "vector";
};
template <>
struct ContainerName<SmallVector> {
  static constexpr const char* kValue = "small_vector";
};
template <>
struct ContainerName<InlinedVector> {
  static constexpr const char* kValue = "InlinedVector";
};
template <>
struct ContainerName<ContractVector> {
  static constexpr const char* kValue = "limit";
};

/// The implementation identity exactly as the list computes it: the pointer that
/// QueryInterface(CLSID_ZYMBaseUnknown) stores, whose reference is given back at once. Always
/// inlined into the peers' loops: left to itself, the compiler inlined it into some builds of a
/// loop and not into others.
__attribute__((always_inline)) inline IUnknown* IdentityOf(const Feature& iFeature) {
  IUnknown* held = iFeature.GetIUnknown();
  if (!held)
    return nullptr;
  void* identity = nullptr;
  held->QueryInterface(CLSID_ZYMBaseUnknown, &identity);
  if (identity)
    static_cast<IUnknown*>(identity)->Release();
  return static_cast<IUnknown*>(identity);
}

// ---- Shared features of one size ------------------------------------------------------------

/// Where the objects lie and in which order the containers hold them.
/// - Packed: allocated one after another, held in that order.
/// - Interleaved: allocated between other blocks of the heap (one or two of 16 to 240 bytes
///   after each object, kept alive), held in allocation order.
/// - Scattered: allocated as Interleaved, held in a random order.
/// - Strided: one object every `stride` bytes of one arena, held in that order, as objects of
///   one size allocated one after another lie.
enum class Layout { Packed, Interleaved, Scattered, Strided };

inline const char* LayoutName(Layout iLayout) {
  switch (iLayout) {
  case Layout::Interleaved:
    return "interleaved";
  case Layout::Scattered:
    return "scattered";
  case Layout::Strided:
    return "stride";
  case Layout::Packed:
    break;
  }
  return "packed";
}

/// Where the features of the strided layout lie: `iSlots` places of `iStride` bytes in address
/// space reserved but not committed (only the pages that an object occupies take memory),
/// without huge pages, so that every object at a page-sized stride takes a page of its own.
/// Handed out from the first place on.
class Arena {
public:
  Arena(std::size_t iSlots, std::size_t iStride) : _Bytes(iSlots * iStride), _Stride(iStride) {
    void* mapped = mmap(nullptr, _Bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
      throw std::bad_alloc();
    _Base = static_cast<char*>(mapped);
#if defined(MADV_NOHUGEPAGE)
    madvise(_Base, _Bytes, MADV_NOHUGEPAGE);
#endif
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    if (_Base)
      munmap(_Base, _Bytes);
  }
  /// The next `iCount` features, identifiers from `iFirstId`, in the next `iCount` places.
  Vector Place(int iCount, int iFirstId) {
    if (static_cast<std::size_t>(iCount) > (_Bytes - _Used) / _Stride)
      throw std::bad_alloc();
    Vector placed = ZYMBenchPlaceFeatures(iCount, iFirstId, _Base + _Used, _Stride);
    _Used += static_cast<std::size_t>(iCount) * _Stride;
    return placed;
  }

private:
  char* _Base = nullptr;   // the mapping, null when none; unmapped last, after every object
  std::size_t _Bytes = 0;  // its size: the places times the stride
  std::size_t _Stride = 0; // bytes from one object to the next
  std::size_t _Used = 0;   // bytes handed out, from _Base on
};

/// The key of one set of inputs: n, layout, and the stride of the strided layout (else 0).
using InputKey = std::tuple<int, Layout, std::size_t>;

/// What every container is filled from, for one key. Built once per key with a fixed seed.
struct Features {
  std::unique_ptr<Arena> Placed; // first member, destroyed last: strided objects live in it
  int N = 0;
  Vector Distinct; // N features, identifiers 0..N-1 in creation order, held in the layout's order
  Vector Shuffled; // Distinct in a fixed random order (sort input)
  Vector Repeats;  // N elements: N - N/2 features of Distinct, the other N/2 repeat them, mixed
  Vector Other;    // N elements: N/2 of Distinct and N - N/2 new features, mixed
  Vector Sparse;   // N elements: the first N - N/2 of Distinct in order, each followed by a null
  Vector Tail;     // the last N/10 elements of Distinct, in order
  Feature Absent;  // a feature that Distinct does not hold, created after it
  int RepeatsRemoved = 0; // N/2
  int Common = 0;         // elements of Distinct whose object Other holds: N/2
  std::uintptr_t PointerSum = 0;
  std::vector<std::unique_ptr<char[]>> Fillers; // the blocks between interleaved objects
};

/// `iCount` new features with the identifiers `iFirstId`, ... in creation order, allocated as
/// `iLayout` places them; the blocks between them go to `ioF.Fillers`, strided ones into
/// `ioF.Placed`.
inline Vector MakeFeatures(Layout iLayout, int iCount, int iFirstId, std::mt19937& ioRandom,
                           Features& ioF) {
  if (iLayout == Layout::Packed)
    return ZYMBenchMakeFeatures(iCount, iFirstId);
  if (iLayout == Layout::Strided)
    return ioF.Placed->Place(iCount, iFirstId);
  Vector made;
  made.reserve(static_cast<std::size_t>(iCount));
  std::uniform_int_distribution<int> blocks(1, 2), bytes(16, 240);
  for (int i = 0; i < iCount; ++i) {
    made.push_back(ZYMBenchMakeFeatures(1, iFirstId + i)[0]);
    for (int k = blocks(ioRandom); k > 0; --k)
      ioF.Fillers.emplace_back(new char[static_cast<std::size_t>(bytes(ioRandom))]);
  }
  return made;
}

inline std::map<InputKey, std::unique_ptr<Features>>& FeatureCache() {
  static std::map<InputKey, std::unique_ptr<Features>> cache;
  return cache;
}

/// Clean-ups of the per-container input caches, each dropping the inputs whose key the
/// predicate accepts; run before those features go.
using KeyPredicate = std::function<bool(const InputKey&)>;
inline std::vector<std::function<void(const KeyPredicate&)>>& CacheReleasers() {
  static std::vector<std::function<void(const KeyPredicate&)>> releasers;
  return releasers;
}

/// Drops the cached inputs and features whose key `iDrop` accepts.
inline void ReleaseInputs(const KeyPredicate& iDrop) {
  for (auto& release : CacheReleasers())
    release(iDrop);
  for (auto it = FeatureCache().begin(); it != FeatureCache().end();)
    it = iDrop(it->first) ? FeatureCache().erase(it) : std::next(it);
}

inline const Features& FeaturesOf(int iN, Layout iLayout = Layout::Packed,
                                  std::size_t iStride = 0) {
  const InputKey key{iN, iLayout, iStride};
  if (iLayout == Layout::Strided && !FeatureCache().count(key))
    // One strided set at a time: at page-sized strides each takes gigabytes.
    ReleaseInputs([](const InputKey& iKey) { return std::get<1>(iKey) == Layout::Strided; });
  std::unique_ptr<Features>& slot = FeatureCache()[key];
  if (slot)
    return *slot;
  auto made = std::make_unique<Features>();
  Features& f = *made;
  f.N = iN;
  if (iLayout == Layout::Strided) // Distinct, then the new features of Other and Absent
    f.Placed = std::make_unique<Arena>(static_cast<std::size_t>(2 * iN - iN / 2 + 1), iStride);
  // The packed inputs draw their orders from the generator alone, as they always did.
  std::mt19937 placing(20261226u + static_cast<unsigned>(iN));
  f.Distinct = MakeFeatures(iLayout, iN, 0, placing, f);
  std::mt19937 random(20261223u + static_cast<unsigned>(iN));
  if (iLayout == Layout::Scattered)
    std::shuffle(f.Distinct.begin(), f.Distinct.end(), placing);

  f.Shuffled = f.Distinct;
  std::shuffle(f.Shuffled.begin(), f.Shuffled.end(), random);

  const int kept = iN - iN / 2;
  for (int i = 0; i < iN; ++i)
    f.Repeats.push_back(f.Distinct[static_cast<std::size_t>(i % kept)]);
  std::shuffle(f.Repeats.begin(), f.Repeats.end(), random);
  f.RepeatsRemoved = iN / 2;

  f.Other.assign(f.Shuffled.begin(), f.Shuffled.begin() + iN / 2);
  Vector fresh = MakeFeatures(iLayout, iN - iN / 2 + 1, iN, placing, f);
  f.Absent = fresh.back(); // identifier 2N - N/2, held by nothing else
  fresh.pop_back();
  f.Other.insert(f.Other.end(), fresh.begin(), fresh.end());
  std::shuffle(f.Other.begin(), f.Other.end(), random);
  f.Common = iN / 2;

  for (int i = 0; i < iN; ++i)
    f.Sparse.push_back(i % 2 ? Feature() : f.Distinct[static_cast<std::size_t>(i / 2)]);
  f.Tail.assign(f.Distinct.end() - iN / 10, f.Distinct.end());

  for (const Feature& feature : f.Distinct)
    f.PointerSum += reinterpret_cast<std::uintptr_t>(feature.GetIUnknown());
  slot = std::move(made);
  return *slot;
}

/// Sum of the reference counts of every object behind `iFeatures`; a benchmark that leaks or
/// loses a reference changes it.
inline long ReferenceTotal(const Features& iFeatures) {
  long total = 0;
  for (const Vector* objects : {&iFeatures.Distinct, &iFeatures.Other})
    for (const Feature& feature : *objects)
      total += static_cast<long>(feature.Get()->GetRefCount());
  return total + static_cast<long>(iFeatures.Absent.Get()->GetRefCount());
}

/// Drops every cached input and feature; afterwards no benchmark object should be alive.
inline void ReleaseAllInputs() {
  ReleaseInputs([](const InputKey&) { return true; });
}

// ---- The same primitive steps on every container --------------------------------------------

inline long SizeOf(const List& iList) {
  return iList.Size();
}
template <class V>
long SizeOf(const V& iVector) {
  return static_cast<long>(iVector.size());
}

/// The element at a 0-based index.
inline const Feature& At(const List& iList, long iIndex) {
  return iList[static_cast<int>(iIndex + 1)];
}
template <class V>
const Feature& At(const V& iVector, long iIndex) {
  return iVector[static_cast<std::size_t>(iIndex)];
}

inline void PushBack(List& ioList, const Feature& iFeature) {
  ioList.Append(iFeature);
}
inline void PushBack(ContractVector& ioVector, const Feature& iFeature) {
  ioVector.emplace_back();
  ioVector.back() = iFeature;
}
template <class V>
void PushBack(V& ioVector, const Feature& iFeature) {
  ioVector.push_back(iFeature);
}

inline void AppendAll(List& ioList, const List& iOther) {
  ioList.Append(iOther);
}
inline void AppendAll(ContractVector& ioVector, const ContractVector& iOther) {
  const std::size_t first = ioVector.size();
  ioVector.resize(first + iOther.size());
  ioVector.StoreFrom(iOther, first);
}
template <class V>
void AppendAll(V& ioVector, const V& iOther) {
  ioVector.insert(ioVector.end(), iOther.begin(), iOther.end());
}

inline void InsertFront(List& ioList, const Feature& iFeature) {
  ioList.InsertAt(1, iFeature);
}
template <class V>
void InsertFront(V& ioVector, const Feature& iFeature) {
  ioVector.insert(ioVector.begin(), iFeature);
}

/// The sum of the held pointers, read by index as each container's users index it.
inline std::uintptr_t SumByIndex(const List& iList) {
  std::uintptr_t sum = 0;
  for (int pos = 1, size = iList.Size(); pos <= size; ++pos)
    sum += reinterpret_cast<std::uintptr_t>(iList[pos].GetIUnknown());
  return sum;
}
inline std::uintptr_t SumByIndex(const ContractVector& iVector) {
  std::uintptr_t sum = 0;
  for (int pos = 1, size = static_cast<int>(iVector.size()); pos <= size; ++pos)
    sum += reinterpret_cast<std::uintptr_t>(ZYMBenchElementAt(iVector, pos).GetIUnknown());
  return sum;
}
template <class V>
std::uintptr_t SumByIndex(const V& iVector) {
  std::uintptr_t sum = 0;
  for (std::size_t i = 0; i < iVector.size(); ++i)
    sum += reinterpret_cast<std::uintptr_t>(iVector[i].GetIUnknown());
  return sum;
}

inline void RemoveFront(List& ioList) {
  ioList.RemovePosition(1);
}
template <class V>
void RemoveFront(V& ioVector) {
  ioVector.erase(ioVector.begin());
}

/// 1-based position of the first element with the identity of `iValue`, or 0.
inline long Locate(const List& iList, const Feature& iValue) {
  return iList.Locate(iValue, 1);
}
template <class V>
long Locate(const V& iVector, const Feature& iValue) {
  IUnknown* wanted = IdentityOf(iValue);
  auto found = std::find_if(iVector.begin(), iVector.end(),
                            [wanted](const Feature& f) { return IdentityOf(f) == wanted; });
  return found == iVector.end() ? 0 : static_cast<long>(found - iVector.begin()) + 1;
}

/// Keeps the first element of each identity; answers how many went.
inline long RemoveDuplicates(List& ioList) {
  return ioList.RemoveDuplicates();
}
/// std::erase_if of C++20 (the erase-remove idiom): answers how many went.
template <class V, class Predicate>
long EraseIf(V& ioVector, Predicate iRemoved) {
  auto kept = std::remove_if(ioVector.begin(), ioVector.end(), iRemoved);
  long removed = static_cast<long>(ioVector.end() - kept);
  ioVector.erase(kept, ioVector.end());
  return removed;
}

template <class V>
long RemoveDuplicates(V& ioVector) {
  if (ioVector.size() < 2)
    return 0;
  absl::flat_hash_set<IUnknown*> seen;
  seen.reserve(ioVector.size());
  return EraseIf(ioVector, [&seen](const Feature& f) {
    IUnknown* identity = IdentityOf(f);
    return identity && !seen.insert(identity).second;
  });
}

/// Removes every element of null identity; answers how many went.
inline long RemoveNulls(List& ioList) {
  return ioList.RemoveNulls();
}
template <class V>
long RemoveNulls(V& ioVector) {
  return EraseIf(ioVector, [](const Feature& f) { return !IdentityOf(f); });
}

/// Removes, for each element of `iOther`, the first element of its identity; answers how many
/// went. The peer is the idiom for an `iOther` of distinct identities that `ioVector` holds
/// once each, as in the benchmark: a hash set of them and one pass.
inline long RemoveEach(List& ioList, const List& iOther) {
  return ioList.Remove(iOther);
}
template <class V>
long RemoveEach(V& ioVector, const V& iOther) {
  absl::flat_hash_set<IUnknown*> wanted;
  wanted.reserve(iOther.size());
  for (const Feature& f : iOther)
    wanted.insert(IdentityOf(f));
  return EraseIf(ioVector, [&wanted](const Feature& f) { return wanted.contains(IdentityOf(f)); });
}

/// Appends to `ioResult` the elements of `iLeft` whose identity `iRight` holds, last first.
inline void Intersect(const List& iLeft, const List& iRight, List& ioResult) {
  List::Intersection(iLeft, iRight, ioResult);
}
template <class V>
void Intersect(const V& iLeft, const V& iRight, V& ioResult) {
  absl::flat_hash_set<IUnknown*> right;
  right.reserve(iRight.size());
  for (const Feature& f : iRight)
    right.insert(IdentityOf(f));
  for (auto it = iLeft.rbegin(); it != iLeft.rend(); ++it)
    if (right.contains(IdentityOf(*it)))
      ioResult.push_back(*it);
}

inline void Sort(List& ioList) {
  ioList.QuickSort(&ZYMBenchCompareById);
}
/// The list's comparison function, read where the compiler cannot see which it is: the list
/// receives it as a pointer too.
inline List::CompareFunction SortComparison() {
  static List::CompareFunction volatile comparison = &ZYMBenchCompareById;
  return comparison;
}
inline void Sort(ContractVector& ioVector) {
  const List::CompareFunction compare = SortComparison();
  std::sort(ioVector.begin(), ioVector.end(), [compare](const Feature& a, const Feature& b) {
    // The comparison only reads; its signature is the list's.
    return compare(const_cast<Feature*>(&a), const_cast<Feature*>(&b)) < 0;
  });
}
/// As a user sorts a vector of features: the comparison inlined into std::sort.
template <class V>
void Sort(V& ioVector) {
  std::sort(ioVector.begin(), ioVector.end(), [](const Feature& a, const Feature& b) {
    return a->GetFeatureId() < b->GetFeatureId();
  });
}

/// The inputs of one size in container C, copied from FeaturesOf(n) once.
template <class C>
struct Inputs {
  C Distinct, Shuffled, Repeats, Other, Sparse, Tail;
};

template <class C>
C ToContainer(const Vector& iFeatures) {
  C container;
  for (const Feature& f : iFeatures)
    PushBack(container, f);
  return container;
}

template <class C>
const Inputs<C>& InputsOf(int iN, Layout iLayout = Layout::Packed, std::size_t iStride = 0) {
  // Built once and never freed: it must outlive the features, whose release empties it.
  static auto* cache = [] {
    auto* made = new std::map<InputKey, std::unique_ptr<Inputs<C>>>();
    CacheReleasers().push_back([made](const KeyPredicate& iDrop) {
      for (auto it = made->begin(); it != made->end();)
        it = iDrop(it->first) ? made->erase(it) : std::next(it);
    });
    return made;
  }();
  const Features& f = FeaturesOf(iN, iLayout, iStride); // may drop other strided inputs
  std::unique_ptr<Inputs<C>>& slot = (*cache)[{iN, iLayout, iStride}];
  if (!slot) {
    slot.reset(new Inputs<C>{ToContainer<C>(f.Distinct), ToContainer<C>(f.Shuffled),
                             ToContainer<C>(f.Repeats), ToContainer<C>(f.Other),
                             ToContainer<C>(f.Sparse), ToContainer<C>(f.Tail)});
  }
  return *slot;
}

// ---- Operations -----------------------------------------------------------------------------
//
// Each operation: Name; the sizes it runs at; whether it consumes its input (kFresh: every run
// gets a scratch container refilled by Prepare, outside the measurement); Run, which answers a
// witness; and Expected, the witness a correct run gives.

enum class SizeSet { All, Front, Intersection, Placed, Cold, Strided, Growth };

inline const std::vector<int>& SizesOf(SizeSet iSet) {
  static const std::vector<int> all{1, 10, 1000, 100000, 1000000};
  static const std::vector<int> front{1, 10, 1000, 10000}; // quadratic on the list or all
  static const std::vector<int> pairs{1, 10, 1000, 10000, 100000, 1000000};
  static const std::vector<int> placed{10, 100000, 1000000}; // the layouts matter when large
  // Cold runs pay a pause of the clock, a few microseconds, that only large n make negligible.
  static const std::vector<int> cold{100000, 1000000};
  // From the smallest hashed intersection to the largest that the memory allows at 4 MiB.
  static const std::vector<int> strided{1000, 10000, 100000, 260000};
  // Every member as the work grows tenfold; bench/growth leaves out the sizes whose estimated
  // time is too long.
  static const std::vector<int> growth{100, 1000, 10000, 100000, 1000000};
  switch (iSet) {
  case SizeSet::Growth:
    return growth;
  case SizeSet::Strided:
    return strided;
  case SizeSet::Cold:
    return cold;
  case SizeSet::Front:
    return front;
  case SizeSet::Intersection:
    return pairs;
  case SizeSet::Placed:
    return placed;
  case SizeSet::All:
    break;
  }
  return all;
}

struct OperationDefaults {
  static constexpr SizeSet kSizes = SizeSet::All;
  static constexpr Layout kLayout = Layout::Packed;
  static constexpr std::size_t kStride = 0; // bytes between the objects of Layout::Strided
  // Whether every run starts with the caches flushed (kColdFlushBytes written off the clock).
  static constexpr bool kCold = false;
  static constexpr bool kFresh = false;
  static constexpr bool kListOnly = false;
  // Whether the case belongs to the growth set (named Op.growth), list and std::vector only.
  static constexpr bool kGrowth = false;
  // Whether the contract imposes costs that the user-style peers skip: then ContractVector
  // runs too. Elsewhere the std::vector peer already pays what the list must.
  static constexpr bool kContractCosts = false;
  template <class C>
  static void Prepare(C&, const Inputs<C>&) {}
  // What the scratch container of an operation that does not consume it holds before the first
  // run, filled off the clock.
  template <class C>
  static void Fill(C&, const Inputs<C>&) {}
  static void Enter() {}
  static void Leave() {}
};

/// n appends of one element to a new container, which is then destroyed.
struct AppendOne : OperationDefaults {
  static constexpr const char* kName = "Append";
  static constexpr bool kContractCosts = true;
  template <class C>
  static long Run(C&, const Inputs<C>&, const Features& iF) {
    C container;
    for (const Feature& f : iF.Distinct)
      PushBack(container, f);
    return SizeOf(container);
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// One append of a container of n to a new container, which is then destroyed.
struct AppendBulk : OperationDefaults {
  static constexpr const char* kName = "BulkAppend";
  static constexpr bool kContractCosts = true;
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    C container;
    AppendAll(container, iIn.Distinct);
    return SizeOf(container);
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// Copy construction of n elements and destruction of the copy.
struct Copy : OperationDefaults {
  static constexpr const char* kName = "Copy";
  static constexpr bool kContractCosts = true;
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    C copy(iIn.Distinct);
    return SizeOf(copy);
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// An assignment of n elements to a target that holds the n distinct features before the
/// first run, so that every run assigns within the capacity.
struct AssignsToFull : OperationDefaults {
  static constexpr bool kContractCosts = true;
  template <class C>
  static void Fill(C& ioTarget, const Inputs<C>& iIn) {
    ioTarget = iIn.Distinct;
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// Assignment of n elements to a container that already holds n: n releases and n stores,
/// no allocation, from the first run on.
struct Assign : AssignsToFull {
  static constexpr const char* kName = "Assign";
  template <class C>
  static long Run(C& ioTarget, const Inputs<C>& iIn, const Features&) {
    ioTarget = iIn.Distinct;
    return SizeOf(ioTarget);
  }
};

/// Assignment of n elements to a container that holds the same n in another order, the two
/// orders taking turns: every slot changes, so every old element is kept aside, then released.
struct Reassign : AssignsToFull {
  static constexpr const char* kName = "Reassign";
  template <class C>
  static long Run(C& ioTarget, const Inputs<C>& iIn, const Features&) {
    const bool holdsDistinct =
        SizeOf(ioTarget) > 0 && At(ioTarget, 0).GetIUnknown() == At(iIn.Distinct, 0).GetIUnknown();
    ioTarget = holdsDistinct ? iIn.Shuffled : iIn.Distinct;
    return SizeOf(ioTarget);
  }
};

/// n insertions at the front of a new container; the witness is the front's identifier.
struct InsertAtFront : OperationDefaults {
  static constexpr const char* kName = "InsertFront";
  static constexpr SizeSet kSizes = SizeSet::Front;
  template <class C>
  static long Run(C&, const Inputs<C>&, const Features& iF) {
    C container;
    for (const Feature& f : iF.Distinct)
      InsertFront(container, f);
    return At(container, 0)->GetFeatureId();
  }
  static long Expected(const Features& iF) { return iF.N - 1; }
};

/// An operation that consumes a copy of the distinct input, made before each run.
struct ConsumesDistinct : OperationDefaults {
  static constexpr bool kFresh = true;
  template <class C>
  static void Prepare(C& ioScratch, const Inputs<C>& iIn) {
    ioScratch = iIn.Distinct;
  }
};

/// Removal at the front until a container of n is empty.
struct RemoveAtFront : ConsumesDistinct {
  static constexpr const char* kName = "RemoveFront";
  static constexpr SizeSet kSizes = SizeSet::Front;
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>&, const Features&) {
    long removed = 0;
    while (SizeOf(ioScratch) > 0) {
      RemoveFront(ioScratch);
      ++removed;
    }
    return removed;
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// n indexed reads; the witness is the sum of the held pointers.
struct IndexedRead : OperationDefaults {
  static constexpr const char* kName = "Read";
  static constexpr bool kContractCosts = true;
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    return static_cast<long>(SumByIndex(iIn.Distinct));
  }
  static long Expected(const Features& iF) { return static_cast<long>(iF.PointerSum); }
};

/// n reads in a range-for loop over the shuffled input; the witness is the sum of the held
/// pointers.
struct RangeFor : OperationDefaults {
  static constexpr const char* kName = "RangeFor";
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    std::uintptr_t sum = 0;
    for (const Feature& f : iIn.Shuffled)
      sum += reinterpret_cast<std::uintptr_t>(f.GetIUnknown());
    return static_cast<long>(sum);
  }
  static long Expected(const Features& iF) { return static_cast<long>(iF.PointerSum); }
};

/// One search, by identity, for the last of n elements: n + 1 identities.
struct LocateLast : OperationDefaults {
  static constexpr const char* kName = "Locate";
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features& iF) {
    return Locate(iIn.Distinct, iF.Distinct.back());
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// Destruction of a container of n (then an empty one built in its place).
struct Destroy : ConsumesDistinct {
  static constexpr const char* kName = "Destroy";
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>&, const Features&) {
    const long size = SizeOf(ioScratch);
    ioScratch.~C();
    new (&ioScratch) C();
    return size;
  }
  static long Expected(const Features& iF) { return iF.N; }
};

/// One search, by identity, for a value that none of n elements has: n + 1 identities.
struct LocateAbsent : OperationDefaults {
  static constexpr const char* kName = "LocateAbsent";
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features& iF) {
    return Locate(iIn.Distinct, iF.Absent);
  }
  static long Expected(const Features&) { return 0; }
};

/// Operation `Op` on objects placed as `L`, cold (caches flushed before every run) or warm.
/// Named Op.layout.cold or Op.layout.warm.
template <class Op, Layout L, bool Cold>
struct Placed : Op {
  static constexpr SizeSet kSizes = Cold ? SizeSet::Cold : SizeSet::Placed;
  static constexpr Layout kLayout = L;
  static constexpr bool kCold = Cold;
};

/// Operation `Op` on objects `Stride` bytes apart, held in their order; named Op.strideS. As
/// any warm case, each run finds in the caches what the runs before it left there.
template <class Op, std::size_t Stride>
struct Strided : Op {
  static constexpr SizeSet kSizes = SizeSet::Strided;
  static constexpr Layout kLayout = Layout::Strided;
  static constexpr std::size_t kStride = Stride;
};

/// Operation `Op` at the sizes of the growth set; named Op.growth.
template <class Op>
struct Grown : Op {
  static constexpr SizeSet kSizes = SizeSet::Growth;
  static constexpr bool kGrowth = true;
};

/// The case's operation name: Op, Op.layout.cold / Op.layout.warm, Op.strideS or Op.growth.
template <class Op>
std::string OperationName() {
  std::string name = Op::kName;
  if (Op::kGrowth)
    name += ".growth";
  else if (Op::kLayout == Layout::Strided)
    name += std::string(".") + LayoutName(Op::kLayout) + std::to_string(Op::kStride);
  else if (Op::kLayout != Layout::Packed)
    name += std::string(".") + LayoutName(Op::kLayout) + (Op::kCold ? ".cold" : ".warm");
  return name;
}

/// Duplicate removal from n elements of which half repeat earlier ones.
struct Deduplicate : OperationDefaults {
  static constexpr const char* kName = "RemoveDuplicates";
  static constexpr bool kFresh = true;
  template <class C>
  static void Prepare(C& ioScratch, const Inputs<C>& iIn) {
    ioScratch = iIn.Repeats;
  }
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>&, const Features&) {
    return RemoveDuplicates(ioScratch);
  }
  static long Expected(const Features& iF) { return iF.RepeatsRemoved; }
};

/// Removal of the nulls from n elements of which every other one is null.
struct RemoveNullElements : OperationDefaults {
  static constexpr const char* kName = "RemoveNulls";
  static constexpr SizeSet kSizes = SizeSet::Front;
  static constexpr bool kFresh = true;
  template <class C>
  static void Prepare(C& ioScratch, const Inputs<C>& iIn) {
    ioScratch = iIn.Sparse;
  }
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>&, const Features&) {
    return RemoveNulls(ioScratch);
  }
  static long Expected(const Features& iF) { return iF.N / 2; }
};

/// Removal from n distinct elements of a container of its last m = n/10, in their order.
struct RemoveTail : ConsumesDistinct {
  static constexpr const char* kName = "RemoveList";
  static constexpr SizeSet kSizes = SizeSet::Front;
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>& iIn, const Features&) {
    return RemoveEach(ioScratch, iIn.Tail);
  }
  static long Expected(const Features& iF) { return iF.N / 10; }
};

/// Intersection of two containers of n that share n/2 objects, into a new container.
struct Intersection : OperationDefaults {
  static constexpr const char* kName = "Intersection";
  static constexpr SizeSet kSizes = SizeSet::Intersection;
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    C result;
    Intersect(iIn.Distinct, iIn.Other, result);
    return SizeOf(result);
  }
  static long Expected(const Features& iF) { return iF.Common; }
};

/// One read of the object of every element of both intersection inputs, in their order: no
/// call and no write, the loads free to overlap. What reaching the objects costs by itself,
/// which the memory system alone sets; the witness is the sum of their reference counts.
struct ObjectWalk : OperationDefaults {
  static constexpr const char* kName = "ObjectWalk";
  template <class C>
  static long Run(C&, const Inputs<C>& iIn, const Features&) {
    long sum = 0;
    for (const C* objects : {&iIn.Distinct, &iIn.Other})
      for (const Feature& f : *objects)
        sum += static_cast<long>(f.Get()->GetRefCount());
    return sum;
  }
  static long Expected(const Features& iF) {
    return ReferenceTotal(iF) - static_cast<long>(iF.Absent.Get()->GetRefCount());
  }
};

/// Sort of n features in random order by identifier; the witness is first id * n + last id.
struct SortById : OperationDefaults {
  static constexpr const char* kName = "Sort";
  static constexpr bool kContractCosts = true;
  static constexpr bool kFresh = true;
  template <class C>
  static void Prepare(C& ioScratch, const Inputs<C>& iIn) {
    ioScratch = iIn.Shuffled;
  }
  template <class C>
  static long Run(C& ioScratch, const Inputs<C>&, const Features& iF) {
    Sort(ioScratch);
    const long size = SizeOf(ioScratch);
    return static_cast<long>(At(ioScratch, 0)->GetFeatureId()) * iF.N +
           At(ioScratch, size - 1)->GetFeatureId();
  }
  static long Expected(const Features& iF) { return iF.N - 1; }
};

/// The list's sort with the runtime's verification switched on: its merge sort, a second sort
/// of a copy and a comparison. Its peers have no such mode; the report sets it against their Sort.
struct SortVerified : SortById {
  static constexpr const char* kName = "SortVerified";
  static constexpr bool kListOnly = true;
  static bool& WasOn() {
    static bool on = false;
    return on;
  }
  static void Enter() {
    WasOn() = ZYMOmRuntimeObserve::GetSortCheck();
    ZYMOmRuntimeObserve::SetSortCheck(true);
  }
  static void Leave() { ZYMOmRuntimeObserve::SetSortCheck(WasOn()); }
};

/// Calls `ioVisitor.Visit<Operation, Container>(n)` for every case, operation by operation,
/// then size by size, the four containers side by side (and the contract limit where the
/// operation has contract costs, or runs on placed objects).
template <class Op, class Visitor>
void VisitOperation(Visitor& ioVisitor, bool iAllSizes) {
  for (int n : SizesOf(Op::kSizes)) {
    if (!iAllSizes && n != 1000)
      continue;
    ioVisitor.template Visit<Op, List>(n);
    if constexpr (!Op::kListOnly) {
      ioVisitor.template Visit<Op, Vector>(n);
      if constexpr (Op::kContractCosts || Op::kLayout != Layout::Packed)
        ioVisitor.template Visit<Op, ContractVector>(n);
      ioVisitor.template Visit<Op, SmallVector>(n);
      ioVisitor.template Visit<Op, InlinedVector>(n);
    }
  }
}

/// The operations that walk every element's object, on objects placed as `L`, cold and warm.
template <Layout L, class Visitor>
void VisitPlaced(Visitor& ioVisitor, bool iAllSizes) {
  VisitOperation<Placed<Copy, L, true>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<Assign, L, true>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<Destroy, L, true>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<LocateAbsent, L, true>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<SortById, L, true>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<Copy, L, false>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<Assign, L, false>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<Destroy, L, false>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<LocateAbsent, L, false>>(ioVisitor, iAllSizes);
  VisitOperation<Placed<SortById, L, false>>(ioVisitor, iAllSizes);
}

/// The intersection of the list and of its hash-set peer on objects at each stride, from the
/// 64 bytes of objects packed in a cache line each to 4 MiB, and the walk over the same objects
/// that shows what the memory system charges at that stride.
template <class Visitor>
void VisitStrides(Visitor& ioVisitor) {
  auto visit = [&](auto iStride) {
    constexpr std::size_t kStride = decltype(iStride)::value;
    for (int n : SizesOf(SizeSet::Strided)) {
      ioVisitor.template Visit<Strided<Intersection, kStride>, List>(n);
      ioVisitor.template Visit<Strided<Intersection, kStride>, Vector>(n);
      ioVisitor.template Visit<Strided<ObjectWalk, kStride>, Vector>(n);
    }
  };
  visit(std::integral_constant<std::size_t, 64>());
  visit(std::integral_constant<std::size_t, 4096>());
  visit(std::integral_constant<std::size_t, 6496>());
  visit(std::integral_constant<std::size_t, 704160>());
  visit(std::integral_constant<std::size_t, 1 << 20>());
  visit(std::integral_constant<std::size_t, 4 << 20>());
}

/// Every case at every size, or only at n = 1000 (a size that every operation on packed objects
/// runs at; the placed ones, which cache misses alone set apart, do not).
template <class Visitor>
void VisitAll(Visitor& ioVisitor, bool iAllSizes = true) {
  VisitOperation<AppendOne>(ioVisitor, iAllSizes);
  VisitOperation<AppendBulk>(ioVisitor, iAllSizes);
  VisitOperation<Copy>(ioVisitor, iAllSizes);
  VisitOperation<Assign>(ioVisitor, iAllSizes);
  VisitOperation<Reassign>(ioVisitor, iAllSizes);
  VisitOperation<InsertAtFront>(ioVisitor, iAllSizes);
  VisitOperation<RemoveAtFront>(ioVisitor, iAllSizes);
  VisitOperation<IndexedRead>(ioVisitor, iAllSizes);
  VisitOperation<RangeFor>(ioVisitor, iAllSizes);
  VisitOperation<LocateLast>(ioVisitor, iAllSizes);
  VisitOperation<Deduplicate>(ioVisitor, iAllSizes);
  VisitOperation<RemoveNullElements>(ioVisitor, iAllSizes);
  VisitOperation<RemoveTail>(ioVisitor, iAllSizes);
  VisitOperation<Intersection>(ioVisitor, iAllSizes);
  VisitOperation<SortById>(ioVisitor, iAllSizes);
  VisitOperation<SortVerified>(ioVisitor, iAllSizes);
  VisitPlaced<Layout::Scattered>(ioVisitor, iAllSizes);
  VisitPlaced<Layout::Interleaved>(ioVisitor, iAllSizes);
  if (iAllSizes)
    VisitStrides(ioVisitor);
}

/// Every member that the list operations above measure, at every size of the growth set, on
/// the list and on std::vector written as its users write it (SortVerified on the list only).
template <class Visitor>
void VisitGrowth(Visitor& ioVisitor) {
  auto visit = [&](auto iOperation) {
    using Op = Grown<decltype(iOperation)>;
    for (int n : SizesOf(Op::kSizes)) {
      ioVisitor.template Visit<Op, List>(n);
      if constexpr (!Op::kListOnly)
        ioVisitor.template Visit<Op, Vector>(n);
    }
  };
  visit(AppendOne());
  visit(AppendBulk());
  visit(Copy());
  visit(Assign());
  visit(Reassign());
  visit(InsertAtFront());
  visit(RemoveAtFront());
  visit(IndexedRead());
  visit(RangeFor());
  visit(LocateLast());
  visit(LocateAbsent());
  visit(Destroy());
  visit(Deduplicate());
  visit(RemoveNullElements());
  visit(RemoveTail());
  visit(Intersection());
  visit(SortById());
  visit(SortVerified());
}

} // namespace zym_bench
