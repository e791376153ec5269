// Loads the library with dlopen into a process that does not link it, and follows its load,
// its registration table, the creation of its meta-objects and its unload through the
// runtime's and the string library's observers.
#include "ConstantTables.h"
#include "ElfImage.h"
#include "ProcessMaps.h"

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
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef ZYM_TARNELIFC_PATH
#error "ZYM_TARNELIFC_PATH must name the library to load"
#endif

namespace {

namespace Observe = ZYMOmRuntimeObserve;

constexpr const char kLibraryPath[] = ZYM_TARNELIFC_PATH;
constexpr int kKeyCount = 26;

struct KeyRow {
  const char* Name;
  const char* Text;
};
#define ZYM_KEY_ROW(name, text) {#name, text},
constexpr KeyRow kKeys[] = {ZYM_KEY_TABLE(ZYM_KEY_ROW)};
#undef ZYM_KEY_ROW
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == kKeyCount, "26 keys");

// One entry of the log that both observers write into, in the order they report.
struct LoggedEvent {
  enum Kind { Module, MetaCreated, MetaCompleted, Registered, StringBuilt, StringDestroyed };
  LoggedEvent(Kind iWhat, const void* iObject, const IID* iIid = nullptr, bool iGuardHeld = false,
              std::string iText = {})
      : What(iWhat), Object(iObject), Iid(iIid), GuardHeld(iGuardHeld), Text(std::move(iText)) {}

  Kind What;
  const void* Object; // the module, the meta-object or the string
  const IID* Iid;     // runtime events about an interface
  bool GuardHeld;
  const ZYMOMRegistrationEntry* Begin = nullptr; // module: the bounds it was given
  const ZYMOMRegistrationEntry* End = nullptr;
  std::string Text; // strings: their text
};

const char* KindName(LoggedEvent::Kind iKind) {
  static const char* const names[] = {"Module",     "MetaCreated", "MetaCompleted",
                                      "Registered", "StringBuilt", "StringDestroyed"};
  return names[iKind];
}

std::string Describe(const std::vector<LoggedEvent>& iEvents) {
  std::ostringstream out;
  for (const LoggedEvent& event : iEvents)
    out << "  " << KindName(event.What) << " " << event.Object << " \"" << event.Text << "\"\n";
  return out.str();
}

struct CreationFailure {};

// Installs both observers for its lifetime (only one log at a time).
class EventLog {
public:
  EventLog() {
    Observe::SetObserver(&EventLog::OnRuntime, this);
    ZYMTextBaseObserve::SetObserver(&EventLog::OnText, this);
  }
  ~EventLog() {
    Observe::SetObserver(nullptr, nullptr);
    ZYMTextBaseObserve::SetObserver(nullptr, nullptr);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // While set, the creation of the meta-object of that identifier throws from inside the
  // runtime's creation call, as a failing allocation would.
  void FailCreationOf(const IID* iIid) { _FailingIid.store(iIid); }

  // Everything logged since the last call.
  std::vector<LoggedEvent> Take() {
    std::lock_guard<std::mutex> lock(_Lock);
    std::vector<LoggedEvent> events;
    events.swap(_Events);
    return events;
  }

private:
  static void OnRuntime(const Observe::EventInfo& iEvent, void* iContext) {
    LoggedEvent event{LoggedEvent::Module, iEvent.Object, iEvent.Iid, iEvent.GuardHeld};
    switch (iEvent.What) {
    case Observe::Event::ModuleConstructed:
      event.Begin = iEvent.Info->_Begin; // the record lives only during the call
      event.End = iEvent.Info->_End;
      break;
    case Observe::Event::MetaObjectCreated:
      event.What = LoggedEvent::MetaCreated;
      if (iEvent.Iid && iEvent.Iid == static_cast<EventLog*>(iContext)->_FailingIid.load())
        throw CreationFailure();
      break;
    case Observe::Event::MetaObjectCompleted:
      event.What = LoggedEvent::MetaCompleted;
      break;
    case Observe::Event::Registered:
      event.What = LoggedEvent::Registered;
      break;
    }
    static_cast<EventLog*>(iContext)->Add(std::move(event));
  }

  static void OnText(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString,
                     const char* iText, void* iContext) {
    static_cast<EventLog*>(iContext)->Add({iEvent == ZYMTextBaseObserve::Event::Construct
                                               ? LoggedEvent::StringBuilt
                                               : LoggedEvent::StringDestroyed,
                                           iString, nullptr, false, iText});
  }

  void Add(LoggedEvent&& iEvent) {
    std::lock_guard<std::mutex> lock(_Lock);
    _Events.push_back(std::move(iEvent));
  }

  std::mutex _Lock;
  std::vector<LoggedEvent> _Events;
  std::atomic<const IID*> _FailingIid{nullptr};
};

// The library opened with dlopen for the lifetime of the object.
class Library {
public:
  Library() : _Handle(dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() { Close(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool IsOpen() const { return _Handle != nullptr; }
  int Close() {
    int result = _Handle ? dlclose(_Handle) : 0;
    _Handle = nullptr;
    return result;
  }

  void* Symbol(const std::string& iName) const { return dlsym(_Handle, iName.c_str()); }

  // Static member `iMember` (mangled suffix) of interface `iInterface`.
  template <class Function>
  Function Member(const std::string& iInterface, const char* iMangledMember) const {
    std::string mangled = "_ZN" + std::to_string(iInterface.size()) + iInterface + iMangledMember;
    return reinterpret_cast<Function>(Symbol(mangled));
  }
  ZYMMetaClass* (*MetaObjectOf(const std::string& iInterface) const)() {
    return Member<ZYMMetaClass* (*)()>(iInterface, "10MetaObjectEv");
  }
  const char* (*ClassNameOf(const std::string& iInterface) const)() {
    return Member<const char* (*)()>(iInterface, "9ClassNameEv");
  }
  const IID* IidOf(const std::string& iInterface) const {
    return static_cast<const IID*>(Symbol("IID_" + iInterface));
  }

  // Whether the image is still mapped in this process.
  static bool IsLoaded() {
    void* handle = dlopen(kLibraryPath, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
      dlclose(handle);
    return handle != nullptr;
  }

private:
  void* _Handle;
};

TEST(ModuleLoad, LoadBuildsTheModuleThenTheKeysAndUnloadDestroysOnlyTheKeys) {
  ASSERT_FALSE(Library::IsLoaded());
  const int modulesBefore = Observe::ModuleCount();
  EventLog log;
  Library library;
  ASSERT_TRUE(library.IsOpen()) << dlerror();
  const std::vector<LoggedEvent> load = log.Take();

  ASSERT_FALSE(load.empty());
  const LoggedEvent& module = load.front();
  ASSERT_EQ(module.What, LoggedEvent::Module) << Describe(load);
  EXPECT_NE(module.Object, nullptr);
  ASSERT_EQ(module.End - module.Begin, kInterfaceCount + 1)
      << "the markers are the first and last slot, one entry per interface between them";
  EXPECT_EQ(*module.Begin, nullptr);
  EXPECT_EQ(*module.End, nullptr);
  for (int slot = 1; slot <= kInterfaceCount; ++slot)
    EXPECT_NE(module.Begin[slot], nullptr) << "slot " << slot;
  EXPECT_EQ(Observe::ModuleCount(), modulesBefore + 1);

  // Every key at its exported address; the composed ones through an intermediate string.
  std::vector<const void*> keyAddresses;
  std::vector<LoggedEvent> expected;
  for (const KeyRow& key : kKeys) {
    const void* address = library.Symbol(key.Name);
    ASSERT_NE(address, nullptr) << key.Name;
    keyAddresses.push_back(address);
    const bool top = std::strcmp(key.Name, "MfKeyTopGeometry") == 0;
    const bool bottom = std::strcmp(key.Name, "MfKeyBottomGeometry") == 0;
    if (top || bottom) {
      const char* intermediate = top ? kTopIntermediate : kBottomIntermediate;
      expected.emplace_back(LoggedEvent::StringBuilt, nullptr, nullptr, false, intermediate);
      expected.emplace_back(LoggedEvent::StringBuilt, address, nullptr, false, key.Text);
      expected.emplace_back(LoggedEvent::StringDestroyed, nullptr, nullptr, false, intermediate);
    } else {
      expected.emplace_back(LoggedEvent::StringBuilt, address, nullptr, false, key.Text);
    }
  }
  ASSERT_EQ(load.size(), 1 + expected.size()) << Describe(load);
  const void* intermediate = nullptr;
  for (size_t i = 0; i < expected.size(); ++i) {
    const LoggedEvent& seen = load[i + 1];
    SCOPED_TRACE("load event " + std::to_string(i + 1) + "\n" + Describe(load));
    EXPECT_EQ(seen.What, expected[i].What);
    EXPECT_EQ(seen.Text, expected[i].Text);
    if (expected[i].Object) {
      EXPECT_EQ(seen.Object, expected[i].Object);
    } else if (seen.What == LoggedEvent::StringBuilt) {
      intermediate = seen.Object;
      for (const void* key : keyAddresses)
        EXPECT_NE(seen.Object, key) << "the intermediate is a string of its own";
    } else {
      EXPECT_EQ(seen.Object, intermediate) << "the intermediate built just before";
    }
  }

  ASSERT_EQ(library.Close(), 0) << dlerror();
  const std::vector<LoggedEvent> unload = log.Take();
  ASSERT_EQ(unload.size(), static_cast<size_t>(kKeyCount)) << Describe(unload);
  for (int i = 0; i < kKeyCount; ++i) {
    const int key = kKeyCount - 1 - i; // last built, first destroyed
    EXPECT_EQ(unload[i].What, LoggedEvent::StringDestroyed) << kKeys[key].Name;
    EXPECT_EQ(unload[i].Object, keyAddresses[key]) << kKeys[key].Name;
    EXPECT_EQ(unload[i].Text, kKeys[key].Text) << kKeys[key].Name;
  }
  EXPECT_FALSE(Library::IsLoaded()) << "the image must leave the process at dlclose";
  EXPECT_EQ(Observe::ModuleCount(), modulesBefore);
}

// A library loaded afresh for each test, with the module event of its load at hand. The
// library must really leave at the end, so that the next test loads it anew.
class LoadedLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Library::IsLoaded()) << "an earlier test left the library loaded";
    _Library = std::make_unique<Library>();
    ASSERT_TRUE(_Library->IsOpen()) << dlerror();
    for (const LoggedEvent& event : _Log.Take())
      if (event.What == LoggedEvent::Module) {
        _Module = static_cast<const ZYMOMModule*>(event.Object);
        _Table = event.Begin;
      }
    ASSERT_NE(_Module, nullptr) << "no module was constructed at load";
    for (const char* name : kInterfaceNames) {
      ASSERT_NE(_Library->IidOf(name), nullptr) << name;
      ASSERT_NE(_Library->MetaObjectOf(name), nullptr) << name;
      ASSERT_NE(_Library->ClassNameOf(name), nullptr) << name;
    }
  }

  void TearDown() override {
    _Library.reset();
    EXPECT_FALSE(Library::IsLoaded());
  }

  // The events about `iIid` logged since the last call (the root meta-object's are dropped).
  std::vector<LoggedEvent> EventsFor(const IID* iIid) {
    std::vector<LoggedEvent> kept;
    for (LoggedEvent& event : _Log.Take())
      if (event.Iid == iIid)
        kept.push_back(std::move(event));
    return kept;
  }

  ZYMOMRegistrationEntry EntryOf(int iIndex) const { return _Table[1 + iIndex]; }

  EventLog _Log; // built before SetUp, so that it sees the load
  std::unique_ptr<Library> _Library;
  const ZYMOMModule* _Module = nullptr;
  const ZYMOMRegistrationEntry* _Table = nullptr;
};

TEST_F(LoadedLibraryTest, EachEntryCreatesItsMetaObjectOnceAndRegistersItWithoutTheGuard) {
  for (int i = 0; i < kInterfaceCount; ++i) {
    const char* name = kInterfaceNames[i];
    SCOPED_TRACE(name);
    const IID* iid = _Library->IidOf(name);
    const int creations = Observe::MetaObjectCreations(*iid);
    const int registrations = Observe::DictionaryRegistrations(*iid);
    _Log.Take();

    EXPECT_EQ(EntryOf(i)(), _Module);
    std::vector<LoggedEvent> events = EventsFor(iid);
    ASSERT_EQ(events.size(), 3u) << Describe(events);
    const void* meta = events[0].Object;
    EXPECT_EQ(events[0].What, LoggedEvent::MetaCreated);
    EXPECT_TRUE(events[0].GuardHeld);
    EXPECT_EQ(events[1].What, LoggedEvent::MetaCompleted);
    EXPECT_TRUE(events[1].GuardHeld);
    EXPECT_EQ(events[1].Object, meta);
    EXPECT_EQ(events[2].What, LoggedEvent::Registered);
    EXPECT_FALSE(events[2].GuardHeld) << "Register runs after the guard is released";
    EXPECT_EQ(events[2].Object, meta);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 1);
    EXPECT_EQ(Observe::DictionaryRegistrations(*iid), registrations + 1);
    EXPECT_EQ(ZYMFillDictionary::Lookup(*iid), meta);
    EXPECT_EQ(_Library->MetaObjectOf(name)(), meta);
    EXPECT_STREQ(_Library->ClassNameOf(name)(), name);

    // Again: the same pair is registered, nothing is created.
    EXPECT_EQ(EntryOf(i)(), _Module);
    events = EventsFor(iid);
    ASSERT_EQ(events.size(), 1u) << Describe(events);
    EXPECT_EQ(events[0].What, LoggedEvent::Registered);
    EXPECT_EQ(events[0].Object, meta);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 1);
    EXPECT_EQ(Observe::DictionaryRegistrations(*iid), registrations + 2);
  }

  // The runtime's own walk calls every entry and still creates nothing.
  std::vector<int> creations;
  for (const char* name : kInterfaceNames)
    creations.push_back(Observe::MetaObjectCreations(*_Library->IidOf(name)));
  EXPECT_EQ(ZYMOMModule::RunAllRegistrations(), kInterfaceCount);
  for (int i = 0; i < kInterfaceCount; ++i)
    EXPECT_EQ(Observe::MetaObjectCreations(*_Library->IidOf(kInterfaceNames[i])), creations[i])
        << kInterfaceNames[i];
}

TEST_F(LoadedLibraryTest, TheRuntimeWalkCallsEveryEntryInAlphabeticalOrder) {
  // The published order is the names' alphabetical order, and the list keeps it: a row out of
  // place would move every entry after it.
  for (int i = 1; i < kInterfaceCount; ++i)
    EXPECT_LT(std::strcmp(kInterfaceNames[i - 1], kInterfaceNames[i]), 0) << kInterfaceNames[i];
  _Log.Take();
  EXPECT_EQ(ZYMOMModule::RunAllRegistrations(), kInterfaceCount);
  std::vector<const IID*> registered;
  for (const LoggedEvent& event : _Log.Take())
    if (event.What == LoggedEvent::Registered)
      registered.push_back(event.Iid);
  ASSERT_EQ(registered.size(), static_cast<size_t>(kInterfaceCount));
  for (int i = 0; i < kInterfaceCount; ++i) {
    EXPECT_EQ(registered[i], _Library->IidOf(kInterfaceNames[i])) << kInterfaceNames[i];
    EXPECT_EQ(ZYMFillDictionary::Lookup(*registered[i]),
              _Library->MetaObjectOf(kInterfaceNames[i])())
        << kInterfaceNames[i];
  }
}

TEST_F(LoadedLibraryTest, AnEntryAfterMetaObjectRegistersThatMetaObjectAndCreatesNothing) {
  for (int i = 0; i < kInterfaceCount; ++i) {
    const char* name = kInterfaceNames[i];
    SCOPED_TRACE(name);
    const IID* iid = _Library->IidOf(name);
    ZYMMetaClass* meta = _Library->MetaObjectOf(name)();
    ASSERT_NE(meta, nullptr);
    const int creations = Observe::MetaObjectCreations(*iid);
    _Log.Take();

    EXPECT_EQ(EntryOf(i)(), _Module);
    const std::vector<LoggedEvent> events = EventsFor(iid);
    ASSERT_EQ(events.size(), 1u) << Describe(events);
    EXPECT_EQ(events[0].What, LoggedEvent::Registered);
    EXPECT_EQ(events[0].Object, meta);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations);
    EXPECT_EQ(ZYMFillDictionary::Lookup(*iid), meta);
  }
}

TEST_F(LoadedLibraryTest, AFailedCreationLeavesTheSlotEmptyAndIsRetried) {
  for (int i = 0; i < kInterfaceCount; ++i) {
    const char* name = kInterfaceNames[i];
    SCOPED_TRACE(name);
    const IID* iid = _Library->IidOf(name);
    const int creations = Observe::MetaObjectCreations(*iid);
    const int registrations = Observe::DictionaryRegistrations(*iid);

    // Through the getter and through the entry: the exception passes, the guard is released
    // and nothing is registered.
    _Log.FailCreationOf(iid);
    EXPECT_THROW(_Library->MetaObjectOf(name)(), CreationFailure);
    EXPECT_FALSE(Observe::GuardHeldByThisThread());
    EXPECT_THROW(EntryOf(i)(), CreationFailure);
    EXPECT_FALSE(Observe::GuardHeldByThisThread());
    EXPECT_EQ(Observe::DictionaryRegistrations(*iid), registrations);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 2) << "each call tried afresh";

    // Once the runtime succeeds, the next caller creates the meta-object and keeps it.
    _Log.FailCreationOf(nullptr);
    EXPECT_STREQ(_Library->ClassNameOf(name)(), name);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 3);
    ZYMMetaClass* meta = _Library->MetaObjectOf(name)();
    EXPECT_TRUE(meta->IsComplete());
    EXPECT_EQ(EntryOf(i)(), _Module);
    EXPECT_EQ(ZYMFillDictionary::Lookup(*iid), meta);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 3);
  }
}

TEST_F(LoadedLibraryTest, MarkerFunctionAnswersOne) {
  auto marker =
      reinterpret_cast<int (*)()>(_Library->Symbol("QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc"));
  ASSERT_NE(marker, nullptr) << "exported under its plain name";
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
}

TEST_F(LoadedLibraryTest, RegistrationTableIsReadOnlyOnceLoaded) {
  for (const ZYMOMRegistrationEntry* slot : {_Table, _Table + kInterfaceCount + 1}) {
    const std::optional<ProcessMapping> mapping = MappingOf(slot);
    ASSERT_TRUE(mapping.has_value());
    EXPECT_NE(mapping->Path.find("libZYMTarnelIfc"), std::string::npos) << mapping->Path;
    EXPECT_FALSE(mapping->IsWritable()) << mapping->Permissions;
  }
  auto* writable = const_cast<volatile ZYMOMRegistrationEntry*>(_Table + 1);
  EXPECT_DEATH(*writable = nullptr, "");
}

// What the table's layout depends on, per target. Both are LP64 under the same ELF rules; the
// relocation type numbers differ, and so do the pages: aarch64 kernels may run with 64 KiB
// pages, and the loader protects the GNU_RELRO segment only up to its last whole page.
struct TargetImage {
  Elf64_Half Machine;
  unsigned Relative;              // base + addend, resolved at link time
  unsigned Absolute;              // symbol + addend, looked up at load: the symbol is preemptible
  std::uint64_t LargestPageBytes; // of the kernels the target runs on
  unsigned StaticTls;             // an offset from the thread pointer: static TLS
  unsigned DynamicTls[2];         // a module's TLS found at run time: its module id, a descriptor
};
#if defined(__x86_64__)
constexpr TargetImage kTarget = {EM_X86_64,        R_X86_64_RELATIVE,
                                 R_X86_64_64,      4096,
                                 R_X86_64_TPOFF64, {R_X86_64_DTPMOD64, R_X86_64_TLSDESC}};
#elif defined(__aarch64__)
constexpr TargetImage kTarget = {EM_AARCH64,          R_AARCH64_RELATIVE,
                                 R_AARCH64_ABS64,     65536,
                                 R_AARCH64_TLS_TPREL, {R_AARCH64_TLS_DTPMOD, R_AARCH64_TLSDESC}};
#else
#error "name this target's machine, relocation types and page size"
#endif

// The table as the linker laid it out in the file: a pointer slot per entry and marker, in a
// pointer-aligned
// section within the whole pages that -z relro protects; the markers stay null, unrelocated;
// each entry is relocated once, relative to the image base, to the registration function of
// its interface, and the loaded table holds exactly those addresses. An absolute relocation
// against a symbol would mean that another image could interpose the entry.
TEST_F(LoadedLibraryTest, RegistrationTableInTheFileHoldsOneRelativeRelocationPerEntry) {
  const ElfImage image(kLibraryPath);
  ASSERT_TRUE(image.IsValid()) << kLibraryPath;
  EXPECT_EQ(image.Header().e_machine, kTarget.Machine) << "built for this process's target";
  const std::optional<Elf64_Shdr> plxom = image.Section("plxom");
  ASSERT_TRUE(plxom.has_value()) << "no section plxom";
  constexpr std::size_t kSlot = sizeof(ZYMOMRegistrationEntry);
  EXPECT_EQ(plxom->sh_size, (kInterfaceCount + 2) * kSlot) << "nothing between the slots";
  EXPECT_EQ(plxom->sh_addralign, alignof(ZYMOMRegistrationEntry));
  EXPECT_EQ(plxom->sh_addr % alignof(ZYMOMRegistrationEntry), 0u);

  // Emulation runs with the build machine's 4 KiB pages, so the run-time check above cannot
  // see a 64 KiB-page kernel leave the segment's tail writable; the file shows it instead.
  const auto& segments = image.Segments();
  EXPECT_TRUE(std::any_of(segments.begin(), segments.end(), [&](const Elf64_Phdr& iSegment) {
    const std::uint64_t protectedEnd =
        (iSegment.p_vaddr + iSegment.p_memsz) / kTarget.LargestPageBytes * kTarget.LargestPageBytes;
    return iSegment.p_type == PT_GNU_RELRO && iSegment.p_vaddr <= plxom->sh_addr &&
           plxom->sh_addr + plxom->sh_size <= protectedEnd;
  })) << "plxom lies outside the whole pages of GNU_RELRO";

  // The image's first segment starts at address 0, so its load address is the base.
  Dl_info where{};
  ASSERT_NE(dladdr(_Table, &where), 0);
  const auto base = reinterpret_cast<std::uintptr_t>(where.dli_fbase);
  const auto table = reinterpret_cast<std::uintptr_t>(_Table);
  EXPECT_EQ(base + plxom->sh_addr, table) << "the module was given the start of plxom";

  std::vector<ElfImage::Relocation> relocations;
  for (const ElfImage::Relocation& relocation : image.Relocations())
    if (relocation.Offset - plxom->sh_addr < plxom->sh_size)
      relocations.push_back(relocation);
  std::sort(relocations.begin(), relocations.end(),
            [](const auto& iLeft, const auto& iRight) { return iLeft.Offset < iRight.Offset; });
  ASSERT_EQ(relocations.size(), static_cast<std::size_t>(kInterfaceCount));
  for (int i = 0; i < kInterfaceCount; ++i) {
    const ElfImage::Relocation& relocation = relocations[i];
    const std::string entry = std::string("zym_tarnelifc_Register_") + kInterfaceNames[i];
    SCOPED_TRACE(entry);
    EXPECT_EQ(relocation.Offset, plxom->sh_addr + (1 + i) * kSlot) << "slot " << 1 + i;
    EXPECT_EQ(relocation.Type, kTarget.Relative)
        << (relocation.Type == kTarget.Absolute ? "absolute: the entry is preemptible" : "");
    EXPECT_EQ(relocation.Symbol, 0u);
    EXPECT_EQ(image.FunctionAt(static_cast<Elf64_Addr>(relocation.Addend)),
              "_Z" + std::to_string(entry.size()) + entry + "v");
    EXPECT_EQ(base + static_cast<std::uintptr_t>(relocation.Addend),
              reinterpret_cast<std::uintptr_t>(EntryOf(i)))
        << "the loader applied the relocation";
  }
  for (const Elf64_Addr marker : {plxom->sh_addr, plxom->sh_addr + (kInterfaceCount + 1) * kSlot})
    EXPECT_EQ(image.Read<std::uintptr_t>(*plxom, marker), std::optional<std::uintptr_t>(0u));
}

// The list's record of the marks it checks is one pointer of static TLS per thread: reading
// and writing it never allocates and never fails, whatever list operation runs first on a
// thread. A library loaded at run time takes that from the loader's static TLS surplus, so it
// stays that one pointer.
TEST_F(LoadedLibraryTest, TheImageTakesOnePointerOfStaticTls) {
  const ElfImage image(kLibraryPath);
  ASSERT_TRUE(image.IsValid()) << kLibraryPath;
  const auto& segments = image.Segments();
  const auto tls = std::find_if(segments.begin(), segments.end(), [](const Elf64_Phdr& iSegment) {
    return iSegment.p_type == PT_TLS;
  });
  ASSERT_NE(tls, segments.end()) << "no TLS segment";
  EXPECT_EQ(tls->p_memsz, sizeof(void*));
  int staticTls = 0;
  for (const ElfImage::Relocation& relocation : image.Relocations()) {
    staticTls += relocation.Type == kTarget.StaticTls;
    for (const unsigned dynamic : kTarget.DynamicTls)
      EXPECT_NE(relocation.Type, dynamic)
          << "TLS found at run time: a thread's first access would allocate";
  }
  EXPECT_EQ(staticTls, 1) << "the slot is reached as an offset from the thread pointer";
}

// The library's data as its clients see them through the exported names: the flags and the
// component text read-only, the identifiers and the component pointer writable.
TEST_F(LoadedLibraryTest, PublishedDataLiesInMemoryAsDeclared) {
  struct FlagRow {
    const char* Name;
    unsigned int Value;
  };
#define ZYM_FLAG_ROW(name, value) {#name, value},
  const FlagRow flags[] = {ZYM_FLAG_TABLE(ZYM_FLAG_ROW)};
#undef ZYM_FLAG_ROW
  for (const FlagRow& flag : flags) {
    const auto* address = static_cast<const unsigned int*>(_Library->Symbol(flag.Name));
    ASSERT_NE(address, nullptr) << flag.Name;
    EXPECT_EQ(*address, flag.Value) << flag.Name;
    const std::optional<ProcessMapping> mapping = MappingOf(address);
    ASSERT_TRUE(mapping.has_value()) << flag.Name;
    EXPECT_FALSE(mapping->IsWritable()) << flag.Name << " in " << mapping->Permissions;
  }

  // The identifiers are declared without const: writable data, though nothing writes them.
  for (const char* name : kInterfaceNames) {
    const std::optional<ProcessMapping> mapping = MappingOf(_Library->IidOf(name));
    ASSERT_TRUE(mapping.has_value()) << name;
    EXPECT_TRUE(mapping->IsWritable()) << "IID_" << name;
  }

  auto* variable = static_cast<char**>(_Library->Symbol("Component_ViewServices"));
  ASSERT_NE(variable, nullptr);
  const std::optional<ProcessMapping> variableMapping = MappingOf(variable);
  ASSERT_TRUE(variableMapping.has_value());
  EXPECT_TRUE(variableMapping->IsWritable()) << "the pointer itself is writable data";
  ASSERT_NE(*variable, nullptr);
  EXPECT_STREQ(*variable, kViewServicesName);
  const std::optional<ProcessMapping> textMapping = MappingOf(*variable);
  ASSERT_TRUE(textMapping.has_value());
  EXPECT_FALSE(textMapping->IsWritable()) << "the text is read-only data";
}

// Start gate for racing threads: each waits until all have arrived, then all run at once.
class StartGate {
public:
  explicit StartGate(int iThreads) : _Expected(iThreads) {}
  void ArriveAndWait() {
    _Arrived.fetch_add(1);
    while (_Arrived.load() < _Expected)
      std::this_thread::yield();
  }

private:
  const int _Expected;
  std::atomic<int> _Arrived{0};
};

TEST_F(LoadedLibraryTest, ThreadsRacingTheFirstMetaObjectAllGetTheOneCreated) {
  constexpr int kThreads = 48;
  for (int i = 0; i < kInterfaceCount; ++i) {
    const char* name = kInterfaceNames[i];
    SCOPED_TRACE(name);
    const IID* iid = _Library->IidOf(name);
    const int creations = Observe::MetaObjectCreations(*iid);
    const int registrations = Observe::DictionaryRegistrations(*iid);
    auto metaObject = _Library->MetaObjectOf(name);
    auto className = _Library->ClassNameOf(name);
    const ZYMOMRegistrationEntry entry = EntryOf(i);

    // A third of the threads each ask MetaObject(), ClassName() and the registration entry.
    StartGate gate(kThreads);
    std::vector<const void*> answers(kThreads);
    // Checked in the thread itself, at the answer: the meta-object behind it is complete.
    std::vector<char> complete(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        gate.ArriveAndWait();
        const ZYMMetaClass* meta = nullptr;
        switch (t % 3) {
        case 0:
          meta = metaObject();
          answers[t] = meta;
          break;
        case 1:
          answers[t] = className();
          meta = metaObject();
          break;
        default:
          answers[t] = entry();
          meta = ZYMFillDictionary::Lookup(*iid);
          break;
        }
        complete[t] = meta && meta->IsComplete();
      });
    for (std::thread& thread : threads)
      thread.join();

    ZYMMetaClass* meta = metaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(Observe::MetaObjectCreations(*iid), creations + 1);
    EXPECT_EQ(Observe::DictionaryRegistrations(*iid), registrations + kThreads / 3);
    EXPECT_EQ(ZYMFillDictionary::Lookup(*iid), meta);
    for (int t = 0; t < kThreads; ++t) {
      const void* expected = t % 3 == 0   ? static_cast<const void*>(meta)
                             : t % 3 == 1 ? static_cast<const void*>(meta->_ClassName)
                                          : static_cast<const void*>(_Module);
      EXPECT_EQ(answers[t], expected) << "thread " << t;
      EXPECT_TRUE(complete[t]) << "incomplete when received, thread " << t;
    }
  }
}

} // namespace
