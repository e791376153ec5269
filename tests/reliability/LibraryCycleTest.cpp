// The library loaded and unloaded again and again in one process, and raced by many threads
// on each fresh load. The executable does not link the library, so that every dlclose really
// unloads it and every dlopen starts from empty meta-object slots.
#include "ConstantTables.h"

#include "ZYMBaseUnknown.h"
#include "ZYMFillDictionary.h"
#include "ZYMMetaClass.h"
#include "ZYMOMModule.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTextBaseObserve.h"
#include "ZYMUnicodeString.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef ZYM_READELF
#define ZYM_READELF "readelf"
#endif

namespace {

const char* const kLibrary = ZYM_TARNELIFC_PATH;

struct Key {
  const char* Name;
  const char* Text;
};
// In the order the library builds them.
const Key kKeys[] = {{"MfKeyNone", "None"},
                     {"MfKeyTop", "Top"},
                     {"MfKeyBottom", "Bottom"},
                     {"MfKeyExtrudedFrom", "ExtrudedFrom"},
                     {"MfKeyStart", "Start"},
                     {"MfKeyEnd", "End"},
                     {"MfKeyOutsideThickness", "OutsideThickness"},
                     {"MfKeyInsideThickness", "InsideThickness"},
                     {"MfKeySide", "Side"},
                     {"MfKeyCSSide", "CountersunkSide"},
                     {"MfKeyCDSide", "CounterdrilledSide"},
                     {"MfKeyCBSide", "CounterboredSide"},
                     {"MfKeyCBBottom", "CounterboredBottom"},
                     {"MfKeyCDBottom", "CounterdrilledBottom"},
                     {"MfKeyAbove", "Above"},
                     {"MfKeyBelow", "Below"},
                     {"MfKeyFront", "Front"},
                     {"MfKeyRear", "Rear"},
                     {"MfKeyLeft", "Left"},
                     {"MfKeyRight", "Right"},
                     {"MfKeySeparator", "+"},
                     {"MfKeyGeometry", "Geometry"},
                     {"MfKeyTopGeometry", "Top+Geometry"},
                     {"MfKeyBottomGeometry", "Bottom+Geometry"},
                     {"MfDefault3DView", "MfDefault3DView"},
                     {"MfUnfoldedView", "MfUnfoldedView"}};
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// In the order of the registration table.
constexpr const char* const* kInterfaces = kInterfaceNames;

// The mangled name of a static member function without arguments.
std::string StaticMember(const std::string& iClass, const std::string& iMember) {
  return "_ZN" + std::to_string(iClass.size()) + iClass + std::to_string(iMember.size()) + iMember +
         "Ev";
}

// Every string event, as (event, address, text); the intermediates of composed keys included.
struct StringEvent {
  ZYMTextBaseObserve::Event What;
  const void* Address;
  std::string Text;
};
std::vector<StringEvent> StringEvents;
void RecordString(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString,
                  const char* iText, void*) {
  StringEvents.push_back({iEvent, iString, iText});
}

// The events of `iWhat` for the key addresses, as key indices in the order they came.
std::vector<int> KeyOrder(ZYMTextBaseObserve::Event iWhat, const std::vector<const void*>& iKeys,
                          std::string& ioTextErrors) {
  std::vector<int> order;
  for (const StringEvent& event : StringEvents) {
    if (event.What != iWhat)
      continue;
    for (int k = 0; k < kKeyCount; ++k)
      if (event.Address == iKeys[k]) {
        order.push_back(k);
        if (event.Text != kKeys[k].Text)
          ioTextErrors += std::string(kKeys[k].Name) + " holds \"" + event.Text + "\"; ";
      }
  }
  return order;
}

TEST(LibraryLoadCycleTest, EachCycleBuildsAndDestroysEveryKeyOnceAndReallyUnloads) {
  std::vector<int> loadOrder, unloadOrder;
  for (int k = 0; k < kKeyCount; ++k) {
    loadOrder.push_back(k);
    unloadOrder.insert(unloadOrder.begin(), k);
  }
  constexpr int kCycles = 100;
  int cycles = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    StringEvents.clear();
    StringEvents.reserve(256);
    ZYMTextBaseObserve::SetObserver(RecordString, nullptr);
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    std::vector<const void*> keys;
    for (const Key& key : kKeys) {
      keys.push_back(dlsym(library, key.Name));
      ASSERT_NE(keys.back(), nullptr) << key.Name;
    }
    std::string textErrors;
    EXPECT_EQ(KeyOrder(ZYMTextBaseObserve::Event::Construct, keys, textErrors), loadOrder)
        << "cycle " << cycle;
    StringEvents.clear();
    ASSERT_EQ(dlclose(library), 0) << dlerror();
    ZYMTextBaseObserve::SetObserver(nullptr, nullptr);
    void* still = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "cycle " << cycle << ": the library stayed loaded";
    if (still) {
      dlclose(still);
      break;
    }
    EXPECT_EQ(KeyOrder(ZYMTextBaseObserve::Event::Destroy, keys, textErrors), unloadOrder)
        << "cycle " << cycle;
    EXPECT_EQ(textErrors, "") << "cycle " << cycle;
    ++cycles;
  }
  EXPECT_EQ(cycles, kCycles);
  std::printf("load/unload cycles: %d\n", cycles);
}

// A symbol bound STB_GNU_UNIQUE pins its library in memory: dlclose can no longer unload it.
TEST(LibraryLoadCycleTest, NoDynamicSymbolIsGnuUnique) {
  std::string command = std::string(ZYM_READELF) + " --dyn-syms -W " + kLibrary + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output, unique;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    output += line;
    if (std::string(line).find(" UNIQUE ") != std::string::npos)
      unique += line;
  }
  ASSERT_EQ(pclose(pipe), 0) << output;
  ASSERT_NE(output.find("Symbol table '.dynsym'"), std::string::npos) << output;
  ASSERT_NE(output.find("QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc"), std::string::npos);
  EXPECT_EQ(unique, "");
}

// What the runtime reports while the threads race; written from any thread.
struct RaceEvents {
  std::atomic<int> Created{0};
  std::atomic<int> CreatedOutsideGuard{0};
  std::atomic<int> Registered{0};
  std::atomic<int> RegisteredUnderGuard{0};
  std::atomic<const ZYMOMRegistrationEntry*> TableBegin{nullptr};
};
RaceEvents Race;

void RecordRuntime(const ZYMOmRuntimeObserve::EventInfo& iEvent, void*) {
  using ZYMOmRuntimeObserve::Event;
  switch (iEvent.What) {
  case Event::ModuleConstructed:
    Race.TableBegin.store(iEvent.Info->_Begin);
    break;
  case Event::MetaObjectCreated:
    // The root class's meta-object comes with the first repetition only.
    if (*iEvent.Iid != CLSID_ZYMBaseUnknown)
      ++Race.Created;
    if (!iEvent.GuardHeld)
      ++Race.CreatedOutsideGuard;
    break;
  case Event::Registered:
    ++Race.Registered;
    if (iEvent.GuardHeld)
      ++Race.RegisteredUnderGuard;
    break;
  case Event::MetaObjectCompleted:
    break;
  }
}

// Releases every waiting thread at once.
class StartingGate {
public:
  explicit StartingGate(int iThreads) : _Expected(iThreads) {}
  void Wait() {
    if (_Arrived.fetch_add(1) + 1 == _Expected)
      _Open.store(true);
    while (!_Open.load())
      std::this_thread::yield();
  }

private:
  const int _Expected;
  std::atomic<int> _Arrived{0};
  std::atomic<bool> _Open{false};
};

// Each thread asks every interface, starting at a different one, through one of the three
// ways in: MetaObject(), ClassName() or the registration entry.
struct Answers {
  std::array<const void*, kInterfaceCount> Values{};
  // Whether the meta-object behind the answer was complete (its epilog done) when the thread
  // received the answer: the one answered, the one the name came from, the one registered.
  std::array<bool, kInterfaceCount> Complete{};
};

TEST(LibraryThreadRaceTest, FirstUseOfEachInterfaceCreatesOneMetaObjectForAllThreads) {
  constexpr int kThreads = 64;
  constexpr int kRepetitions = 200;
  ZYMOmRuntimeObserve::SetObserver(RecordRuntime, nullptr);
  int repetitions = 0;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    Race.Created = 0;
    Race.CreatedOutsideGuard = 0;
    Race.Registered = 0;
    Race.RegisteredUnderGuard = 0;
    Race.TableBegin = nullptr;
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const ZYMOMRegistrationEntry* table = Race.TableBegin.load();
    ASSERT_NE(table, nullptr);
    using MetaGetter = ZYMMetaClass* (*)();
    using NameGetter = const char* (*)();
    std::array<MetaGetter, kInterfaceCount> metaObject{};
    std::array<NameGetter, kInterfaceCount> className{};
    std::array<const IID*, kInterfaceCount> iid{};
    std::array<int, kInterfaceCount> creationsBefore{};
    for (int i = 0; i < kInterfaceCount; ++i) {
      metaObject[i] = reinterpret_cast<MetaGetter>(
          dlsym(library, StaticMember(kInterfaces[i], "MetaObject").c_str()));
      className[i] = reinterpret_cast<NameGetter>(
          dlsym(library, StaticMember(kInterfaces[i], "ClassName").c_str()));
      iid[i] =
          static_cast<const IID*>(dlsym(library, (std::string("IID_") + kInterfaces[i]).c_str()));
      ASSERT_TRUE(metaObject[i] && className[i] && iid[i]) << kInterfaces[i];
      ASSERT_NE(table[i + 1], nullptr);
      creationsBefore[i] = ZYMOmRuntimeObserve::MetaObjectCreations(*iid[i]);
    }

    std::vector<Answers> answers(kThreads);
    std::vector<int> way(kThreads);
    StartingGate gate(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      way[t] = t % 3;
      threads.emplace_back([&, t] {
        gate.Wait();
        for (int n = 0; n < kInterfaceCount; ++n) {
          int i = (t + n) % kInterfaceCount;
          const void* value = nullptr;
          const ZYMMetaClass* meta = nullptr;
          if (way[t] == 0) {
            meta = metaObject[i]();
            value = meta;
          } else if (way[t] == 1) {
            value = className[i]();
            meta = metaObject[i]();
          } else {
            value = table[i + 1]();
            meta = ZYMFillDictionary::Lookup(*iid[i]);
          }
          answers[t].Values[i] = value;
          answers[t].Complete[i] = meta && meta->IsComplete();
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();

    const void* module = table[1]();
    for (int i = 0; i < kInterfaceCount; ++i) {
      ZYMMetaClass* meta = metaObject[i]();
      EXPECT_EQ(ZYMOmRuntimeObserve::MetaObjectCreations(*iid[i]) - creationsBefore[i], 1)
          << kInterfaces[i] << ", repetition " << repetition;
      EXPECT_STREQ(meta->_ClassName, kInterfaces[i]);
      for (int t = 0; t < kThreads; ++t) {
        const void* expected = way[t] == 0   ? static_cast<const void*>(meta)
                               : way[t] == 1 ? static_cast<const void*>(meta->_ClassName)
                                             : module;
        ASSERT_EQ(answers[t].Values[i], expected)
            << kInterfaces[i] << ", thread " << t << ", repetition " << repetition;
        ASSERT_TRUE(answers[t].Complete[i])
            << kInterfaces[i] << " incomplete when received, thread " << t << ", repetition "
            << repetition;
      }
    }
    EXPECT_EQ(Race.Created.load(), kInterfaceCount);
    EXPECT_EQ(Race.CreatedOutsideGuard.load(), 0);
    // One registration per interface per registering thread, plus the one for `module`.
    int registeringThreads = 0;
    for (int t = 0; t < kThreads; ++t)
      registeringThreads += way[t] == 2;
    EXPECT_EQ(Race.Registered.load(), registeringThreads * kInterfaceCount + 1);
    EXPECT_EQ(Race.RegisteredUnderGuard.load(), 0);
    ASSERT_EQ(dlclose(library), 0);
    ASSERT_EQ(dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the next repetition would not start fresh";
    ++repetitions;
  }
  ZYMOmRuntimeObserve::SetObserver(nullptr, nullptr);
  EXPECT_EQ(repetitions, kRepetitions);
  std::printf("threads raced: %d, repetitions: %d\n", kThreads, repetitions);
}

// An object of the object model that counts its destructions.
std::atomic<int> Destructions{0};
class Counted : public ZYMBaseUnknown {
public:
  ~Counted() override { ++Destructions; }
};

TEST(LibraryThreadRaceTest, RacedAddRefReleasePairsEndAtTheStartingCount) {
  constexpr int kThreads = 64;
  constexpr int kPairs = 100000;
  Destructions = 0;
  Counted* object = new Counted; // one reference, this test's
  const unsigned long start = object->GetRefCount();
  StartingGate gate(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      gate.Wait();
      for (int n = 0; n < kPairs; ++n) {
        object->AddRef();
        object->Release();
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(object->GetRefCount(), start);
  EXPECT_EQ(Destructions.load(), 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(Destructions.load(), 1);
}

// An object that workers write to and then release: the destructor, run by the last Release
// on whichever worker makes it, reads every worker's writes. Without the release ordering of
// the count, the thread sanitizer reports those reads as races.
class Written : public ZYMBaseUnknown {
public:
  explicit Written(int iWorkers) : Slots(static_cast<size_t>(iWorkers), 0) {}
  ~Written() override {
    long sum = 0;
    for (long value : Slots)
      sum += value;
    Sum = sum;
    DestroyedOn = std::this_thread::get_id();
  }
  std::vector<long> Slots; // slot t written by worker t only
  static long Sum;
  static std::thread::id DestroyedOn;
};
long Written::Sum = 0;
std::thread::id Written::DestroyedOn;

TEST(LibraryThreadRaceTest, LastReleaseOnAWorkerSeesEveryWorkersWrites) {
  constexpr int kThreads = 16;
  constexpr int kWrites = 1000;
  constexpr int kRepetitions = 50;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    Written::Sum = -1;
    Written::DestroyedOn = std::thread::id();
    Written* object = new Written(kThreads); // one reference, handed to worker 0
    for (int t = 1; t < kThreads; ++t)
      object->AddRef(); // one per further worker; the main thread keeps none
    StartingGate gate(kThreads);
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ids(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ids[static_cast<size_t>(t)] = std::this_thread::get_id();
        gate.Wait();
        for (int n = 1; n <= kWrites; ++n)
          object->Slots[static_cast<size_t>(t)] += n;
        object->Release();
      });
    for (std::thread& thread : threads)
      thread.join();
    ASSERT_EQ(Written::Sum, static_cast<long>(kThreads) * kWrites * (kWrites + 1) / 2)
        << "repetition " << repetition;
    EXPECT_NE(std::find(ids.begin(), ids.end(), Written::DestroyedOn), ids.end())
        << "the last release ran on a worker";
  }
}

} // namespace
