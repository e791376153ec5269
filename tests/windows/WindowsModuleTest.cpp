// Loads the DLL with LoadLibrary into a process that does not link it, and checks what the
// Windows image carries: the load and unload order seen through the runtime's and the string
// library's observers, the registration table in its own read-only section with its base
// relocations, the virtual table layout, the entry point and the marker export.
#include "ConstantTables.h"

#include "ZYMMetaClass.h"
#include "ZYMOMModule.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTextBaseObserve.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(ZYM_TARNELIFC_DLL) || !defined(ZYM_TEXTBASE_DLL) || !defined(ZYM_OMRUNTIME_DLL)
#error "ZYM_TARNELIFC_DLL, ZYM_TEXTBASE_DLL and ZYM_OMRUNTIME_DLL must name the DLLs"
#endif

namespace {

namespace Observe = ZYMOmRuntimeObserve;

constexpr const char kDllName[] = ZYM_TARNELIFC_DLL;
constexpr const char kMarkerName[] = "QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc";
constexpr int kTableSlots = kInterfaceCount + 2;

constexpr const char* kKeyTexts[] = {
#define ZYM_KEY_TEXT(name, text) text,
    ZYM_KEY_TABLE(ZYM_KEY_TEXT)
#undef ZYM_KEY_TEXT
};
constexpr int kKeyCount = sizeof(kKeyTexts) / sizeof(kKeyTexts[0]);
static_assert(kKeyCount == 26, "26 string keys");

// The interfaces in the order of their registration entries.
std::vector<std::string> InterfaceNames() {
  return {std::begin(kInterfaceNames), std::end(kInterfaceNames)};
}

// What the two observers report, in the order they report it.
struct Event {
  enum Kind { Module, MetaCreated, Registered, StringBuilt, StringDestroyed, Other } What;
  const void* Object;
  std::string Text;                              // strings: their text
  const ZYMOMRegistrationEntry* Begin = nullptr; // module: the bounds it was given
  const ZYMOMRegistrationEntry* End = nullptr;
};

std::string Describe(const std::vector<Event>& iEvents) {
  static const char* const kinds[] = {"Module",      "MetaCreated",     "Registered",
                                      "StringBuilt", "StringDestroyed", "Other"};
  std::ostringstream out;
  for (const Event& event : iEvents)
    out << "  " << kinds[event.What] << " " << event.Object << " \"" << event.Text << "\"\n";
  return out.str();
}

// Installs both observers for its lifetime and puts the previous ones back afterwards.
class EventLog {
public:
  EventLog()
      : _PreviousRuntime(Observe::SetObserver(&OnRuntime, this)),
        _PreviousText(ZYMTextBaseObserve::SetObserver(&OnText, this)) {}
  ~EventLog() {
    Observe::SetObserver(_PreviousRuntime, nullptr);
    ZYMTextBaseObserve::SetObserver(_PreviousText, nullptr);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<Event> Take() {
    std::lock_guard<std::mutex> lock(_Lock);
    std::vector<Event> events;
    events.swap(_Events);
    return events;
  }

private:
  static void OnRuntime(const Observe::EventInfo& iEvent, void* iContext) {
    Event event{Event::Other, iEvent.Object, {}};
    if (iEvent.What == Observe::Event::ModuleConstructed) {
      event.What = Event::Module;
      event.Begin = iEvent.Info->_Begin; // the record lives only during the call
      event.End = iEvent.Info->_End;
    } else if (iEvent.What == Observe::Event::MetaObjectCreated ||
               iEvent.What == Observe::Event::Registered) {
      event.What =
          iEvent.What == Observe::Event::Registered ? Event::Registered : Event::MetaCreated;
      event.Text = static_cast<const ZYMMetaClass*>(iEvent.Object)->_ClassName;
    }
    static_cast<EventLog*>(iContext)->Add(std::move(event));
  }
  static void OnText(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString,
                     const char* iText, void* iContext) {
    static_cast<EventLog*>(iContext)->Add({iEvent == ZYMTextBaseObserve::Event::Construct
                                               ? Event::StringBuilt
                                               : Event::StringDestroyed,
                                           iString, iText});
  }
  void Add(Event&& iEvent) {
    std::lock_guard<std::mutex> lock(_Lock);
    _Events.push_back(std::move(iEvent));
  }

  std::mutex _Lock;
  std::vector<Event> _Events;
  Observe::Observer _PreviousRuntime;
  ZYMTextBaseObserve::Observer _PreviousText;
};

// The DLL loaded with LoadLibrary for the lifetime of the object.
class Dll {
public:
  Dll() : _Module(LoadLibraryA(kDllName)) {}
  ~Dll() { Free(); }
  Dll(const Dll&) = delete;
  Dll& operator=(const Dll&) = delete;

  HMODULE Handle() const { return _Module; }
  bool Free() {
    const bool freed = _Module && FreeLibrary(_Module);
    _Module = nullptr;
    return freed;
  }
  FARPROC Symbol(const char* iName) const { return GetProcAddress(_Module, iName); }

  static bool IsLoaded() { return GetModuleHandleA(kDllName) != nullptr; }

private:
  HMODULE _Module;
};

// --- The image as the loader mapped it ------------------------------------------------------

const IMAGE_NT_HEADERS64& NtHeaders(HMODULE iModule) {
  const auto* base = reinterpret_cast<const unsigned char*>(iModule);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
}

const IMAGE_SECTION_HEADER* FindSection(HMODULE iModule, const char* iName) {
  const IMAGE_NT_HEADERS64& nt = NtHeaders(iModule);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section)
    if (std::strncmp(reinterpret_cast<const char*>(section->Name), iName,
                     IMAGE_SIZEOF_SHORT_NAME) == 0)
      return section;
  return nullptr;
}

// The section of the image that holds `iAddress`, or null.
const IMAGE_SECTION_HEADER* SectionOf(HMODULE iModule, const void* iAddress) {
  const std::uintptr_t rva =
      reinterpret_cast<std::uintptr_t>(iAddress) - reinterpret_cast<std::uintptr_t>(iModule);
  const IMAGE_NT_HEADERS64& nt = NtHeaders(iModule);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&nt);
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section)
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
      return section;
  return nullptr;
}

const void* At(HMODULE iModule, DWORD iRva) {
  return reinterpret_cast<const unsigned char*>(iModule) + iRva;
}

// The bytes of the image file that `iModule` was loaded from, or nothing.
std::vector<unsigned char> FileOf(HMODULE iModule) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(iModule, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH)
    return {};
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {};
  std::vector<unsigned char> file(GetFileSize(handle, nullptr));
  DWORD read = 0;
  const bool ok = ReadFile(handle, file.data(), static_cast<DWORD>(file.size()), &read, nullptr);
  CloseHandle(handle);
  if (!ok || read != file.size())
    return {};
  return file;
}

// The base address the image file asks for; the loader updates the mapped headers' copy.
ULONGLONG PreferredBase(const std::vector<unsigned char>& iFile) {
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS64 nt;
  if (iFile.size() < sizeof dos)
    return 0;
  std::memcpy(&dos, iFile.data(), sizeof dos);
  if (iFile.size() < static_cast<std::size_t>(dos.e_lfanew) + sizeof nt)
    return 0;
  std::memcpy(&nt, iFile.data() + dos.e_lfanew, sizeof nt);
  return nt.OptionalHeader.ImageBase;
}

// Relative addresses of the 64-bit base relocations, read from the file on disk (the loader
// need not keep the discardable .reloc section mapped).
std::vector<DWORD> BaseRelocations(HMODULE iModule) {
  const std::vector<unsigned char> file = FileOf(iModule);
  if (file.empty())
    return {};

  // File offsets of the relocation directory through the section table of the mapped headers.
  const IMAGE_DATA_DIRECTORY& directory =
      NtHeaders(iModule).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  const IMAGE_SECTION_HEADER* section = SectionOf(iModule, At(iModule, directory.VirtualAddress));
  if (!section)
    return {};
  const std::size_t start =
      section->PointerToRawData + (directory.VirtualAddress - section->VirtualAddress);
  std::vector<DWORD> relocations;
  for (std::size_t offset = start;
       offset + sizeof(IMAGE_BASE_RELOCATION) <= start + directory.Size;) {
    IMAGE_BASE_RELOCATION block;
    std::memcpy(&block, &file[offset], sizeof block);
    if (block.SizeOfBlock < sizeof block)
      break;
    for (std::size_t entry = offset + sizeof block; entry + 2 <= offset + block.SizeOfBlock;
         entry += 2) {
      WORD item;
      std::memcpy(&item, &file[entry], sizeof item);
      if ((item >> 12) == IMAGE_REL_BASED_DIR64)
        relocations.push_back(block.VirtualAddress + (item & 0xfff));
    }
    offset += block.SizeOfBlock;
  }
  return relocations;
}

// Whether the image imports `iFunction` by name from the DLL named `iDll`.
bool ImportsByName(HMODULE iModule, const char* iDll, const char* iFunction) {
  const IMAGE_DATA_DIRECTORY& directory =
      NtHeaders(iModule).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* descriptor =
      static_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(iModule, directory.VirtualAddress));
  for (; directory.Size && descriptor->Name; ++descriptor) {
    if (_stricmp(static_cast<const char*>(At(iModule, descriptor->Name)), iDll) != 0)
      continue;
    const auto* thunk =
        static_cast<const IMAGE_THUNK_DATA64*>(At(iModule, descriptor->OriginalFirstThunk));
    for (; thunk->u1.AddressOfData; ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal))
        continue;
      const auto* byName = static_cast<const IMAGE_IMPORT_BY_NAME*>(
          At(iModule, static_cast<DWORD>(thunk->u1.AddressOfData)));
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), iFunction) == 0)
        return true;
    }
  }
  return false;
}

// --- Load and unload ------------------------------------------------------------------------

TEST(WindowsModuleLoad, LoadBuildsTheModuleThenTheKeysAndFreeDestroysOnlyTheKeys) {
  ASSERT_FALSE(Dll::IsLoaded()) << "the test executable must not link the DLL";
  const int modulesBefore = Observe::ModuleCount();
  EventLog log;
  Dll dll;
  ASSERT_NE(dll.Handle(), nullptr) << "LoadLibrary failed: " << GetLastError();
  const std::vector<Event> load = log.Take();

  ASSERT_FALSE(load.empty());
  const Event& module = load.front();
  ASSERT_EQ(module.What, Event::Module) << "the module object is built first\n" << Describe(load);
  ASSERT_EQ(module.End - module.Begin, kTableSlots - 1)
      << "the markers are the first and last slot";
  EXPECT_EQ(Observe::ModuleCount(), modulesBefore + 1);

  // The keys are the strings still alive after load, built in declaration order; composing a
  // key may build and destroy intermediates on the way.
  std::vector<const Event*> alive;
  for (auto event = load.begin() + 1; event != load.end(); ++event) {
    ASSERT_NE(event->What, Event::Module) << "one module object only\n" << Describe(load);
    EXPECT_NE(event->What, Event::Registered) << "loading registers nothing\n" << Describe(load);
    if (event->What == Event::StringBuilt)
      alive.push_back(&*event);
    else if (event->What == Event::StringDestroyed)
      for (auto it = alive.begin(); it != alive.end(); ++it)
        if ((*it)->Object == event->Object) {
          alive.erase(it);
          break;
        }
  }
  ASSERT_EQ(static_cast<int>(alive.size()), kKeyCount) << Describe(load);
  for (int i = 0; i < kKeyCount; ++i)
    EXPECT_EQ(alive[i]->Text, kKeyTexts[i]) << "key " << i;

  ASSERT_TRUE(dll.Free());
  const std::vector<Event> unload = log.Take();
  EXPECT_FALSE(Dll::IsLoaded()) << "the image must leave the process at FreeLibrary";
  ASSERT_EQ(static_cast<int>(unload.size()), kKeyCount)
      << "unload destroys the keys and nothing else\n"
      << Describe(unload);
  for (int i = 0; i < kKeyCount; ++i) {
    const Event& destroyed = unload[i];
    const Event& built = *alive[kKeyCount - 1 - i];
    EXPECT_EQ(destroyed.What, Event::StringDestroyed);
    EXPECT_EQ(destroyed.Object, built.Object) << "the last key built goes first";
    EXPECT_EQ(destroyed.Text, built.Text);
  }
  EXPECT_EQ(Observe::ModuleCount(), modulesBefore) << "the runtime forgets the unloaded module";
}

// Each load maps a fresh image: its meta-object slots start empty, so the entries create all
// meta-objects again, and each unload really takes the image away.
TEST(WindowsModuleLoad, EveryLoadStartsFromEmptyMetaObjectSlots) {
  EventLog log;
  for (int cycle = 0; cycle < 3; ++cycle) {
    Dll dll;
    ASSERT_NE(dll.Handle(), nullptr) << "cycle " << cycle;
    const std::vector<Event> load = log.Take();
    ASSERT_FALSE(load.empty());
    ASSERT_EQ(load.front().What, Event::Module);
    const auto* begin = load.front().Begin;
    for (int slot = 1; slot <= kInterfaceCount; ++slot)
      begin[slot]();
    // The root's meta-object belongs to the runtime and is created once per process.
    std::vector<std::string> created, registered;
    for (const Event& event : log.Take())
      if (event.What == Event::MetaCreated && event.Text != "ZYMBaseUnknown")
        created.push_back(event.Text);
      else if (event.What == Event::Registered)
        registered.push_back(event.Text);
    EXPECT_EQ(created, InterfaceNames()) << "cycle " << cycle;
    EXPECT_EQ(registered, InterfaceNames()) << "cycle " << cycle;
    ASSERT_TRUE(dll.Free());
    EXPECT_FALSE(Dll::IsLoaded()) << "cycle " << cycle;
    log.Take();
  }
}

// One loaded DLL per test, its module bounds and the plxom section header.
class LoadedDllTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(_Dll.Handle(), nullptr) << "LoadLibrary failed: " << GetLastError();
    const std::vector<Event> load = _Log.Take();
    ASSERT_FALSE(load.empty());
    ASSERT_EQ(load.front().What, Event::Module);
    _Module = load.front().Object;
    _Begin = load.front().Begin;
    _End = load.front().End;
    _Section = FindSection(_Dll.Handle(), "plxom");
    ASSERT_NE(_Section, nullptr) << "the image has a section named plxom";
  }

  const void* SectionStart() const { return At(_Dll.Handle(), _Section->VirtualAddress); }

  EventLog _Log;
  Dll _Dll;
  const void* _Module = nullptr;
  const ZYMOMRegistrationEntry* _Begin = nullptr;
  const ZYMOMRegistrationEntry* _End = nullptr;
  const IMAGE_SECTION_HEADER* _Section = nullptr;
};

// --- The registration table ---------------------------------------------------------------

TEST_F(LoadedDllTest, TheTableFillsTheReadOnlySectionPlxomExactly) {
  // The linker gathers plxom$a, plxom$m and plxom$z into one output section; the bounds
  // handed to the runtime are its first and last slot.
  EXPECT_EQ(static_cast<const void*>(_Begin), SectionStart());
  EXPECT_EQ(_End, _Begin + kTableSlots - 1);
  EXPECT_EQ(_Section->Misc.VirtualSize, kTableSlots * sizeof(ZYMOMRegistrationEntry));

  const DWORD flags = _Section->Characteristics;
  EXPECT_TRUE(flags & IMAGE_SCN_MEM_READ);
  EXPECT_TRUE(flags & IMAGE_SCN_CNT_INITIALIZED_DATA);
  EXPECT_FALSE(flags & IMAGE_SCN_MEM_WRITE) << "the table is read-only";
  EXPECT_FALSE(flags & IMAGE_SCN_MEM_EXECUTE);

  // The loader patches the entries' base relocations and then restores the protection.
  MEMORY_BASIC_INFORMATION page{};
  ASSERT_NE(VirtualQuery(_Begin, &page, sizeof page), 0u);
  EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_READONLY));
}

TEST_F(LoadedDllTest, OnlyTheEntriesAreRelocatedAndEachLiesInExecutableCode) {
  const DWORD start = _Section->VirtualAddress;
  std::vector<DWORD> inTable;
  for (DWORD rva : BaseRelocations(_Dll.Handle()))
    if (rva >= start && rva < start + _Section->Misc.VirtualSize)
      inTable.push_back(rva);
  std::vector<DWORD> expected;
  for (int slot = 1; slot <= kInterfaceCount; ++slot)
    expected.push_back(start + static_cast<DWORD>(slot * sizeof(ZYMOMRegistrationEntry)));
  EXPECT_EQ(inTable, expected) << "the markers are null and need no relocation";

  EXPECT_EQ(_Begin[0], nullptr);
  EXPECT_EQ(_Begin[kTableSlots - 1], nullptr);
  for (int slot = 1; slot <= kInterfaceCount; ++slot) {
    const IMAGE_SECTION_HEADER* code =
        SectionOf(_Dll.Handle(), reinterpret_cast<const void*>(_Begin[slot]));
    ASSERT_NE(code, nullptr) << "slot " << slot << " points into the loaded image";
    EXPECT_TRUE(code->Characteristics & IMAGE_SCN_MEM_EXECUTE) << "slot " << slot;
  }
}

TEST_F(LoadedDllTest, EntriesRegisterInAlphabeticalOrderAndAnswerTheModule) {
  // Twice: the second pass finds the meta-objects and registers the same pairs again.
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 1; slot <= kInterfaceCount; ++slot)
      EXPECT_EQ(static_cast<const void*>(_Begin[slot]()), _Module) << "slot " << slot;
    std::vector<std::string> registered;
    for (const Event& event : _Log.Take())
      if (event.What == Event::Registered)
        registered.push_back(event.Text);
    EXPECT_EQ(registered, InterfaceNames()) << "pass " << pass;
  }
}

TEST_F(LoadedDllTest, TheRuntimeWalkFindsTheImageAndCallsEachEntryInOrder) {
  // The walk keeps only modules whose image it still finds (GetModuleHandleEx on Windows);
  // this DLL is the only module of the process.
  EXPECT_EQ(ZYMOMModule::RunAllRegistrations(), kInterfaceCount);
  std::vector<std::string> registered;
  for (const Event& event : _Log.Take())
    if (event.What == Event::Registered)
      registered.push_back(event.Text);
  EXPECT_EQ(registered, InterfaceNames());
}

// --- Virtual tables ----------------------------------------------------------------------

// A DLL reaches a function of another DLL through a local stub, "jmp *slot(%rip)" on the
// import address table; this follows the stub to the function, or answers the code itself.
const void* ThroughImportStub(const void* iCode) {
  const auto* bytes = static_cast<const unsigned char*>(iCode);
  if (!bytes || bytes[0] != 0xFF || bytes[1] != 0x25)
    return iCode;
  std::int32_t displacement;
  std::memcpy(&displacement, bytes + 2, sizeof displacement);
  return *reinterpret_cast<const void* const*>(bytes + 6 + displacement);
}

// The root's operations every interface inherits, by slot. MinGW-w64 keeps the Itanium C++ ABI,
// as GCC does on Linux: the virtual destructor takes slots 8 and 9 (complete-object and
// deleting), so GetMetaObject is slot 10. A single MSVC-style destructor slot would move every
// operation after it down by one.
struct InheritedSlot {
  int Slot;
  const char* Mangled;
};
constexpr InheritedSlot kInheritedSlots[] = {
    {1, "_ZN14ZYMBaseUnknown6AddRefEv"},
    {2, "_ZN14ZYMBaseUnknown7ReleaseEv"},
    {7, "_ZNK14ZYMBaseUnknown14QueryInterfaceEPKc"},
    {10, "_ZNK14ZYMBaseUnknown13GetMetaObjectEv"},
    {11, "_ZNK14ZYMBaseUnknown3IsAEv"},
    {12, "_ZNK14ZYMBaseUnknown9IsAKindOfEPKc"},
    {13, "_ZNK14ZYMBaseUnknown7GetImplEi"},
    {14, "_ZNK14ZYMBaseUnknown6IsNullEv"},
    {15, "_ZNK14ZYMBaseUnknown7IsEqualEPKS_"},
    {16, "_ZN14ZYMBaseUnknown20ChangeComponentStateENS_14ComponentStateES0_"
         "PK33ZYMSysChangeComponentStateContext"},
};

TEST_F(LoadedDllTest, InheritedOperationsSitAfterTheTwoDestructorSlots) {
  HMODULE runtime = GetModuleHandleA(ZYM_OMRUNTIME_DLL);
  ASSERT_NE(runtime, nullptr);
  for (const char* name : kInterfaceNames) {
    const std::string table = "_ZTV" + std::to_string(std::strlen(name)) + name;
    const auto* entries = reinterpret_cast<const void* const*>(_Dll.Symbol(table.c_str()));
    ASSERT_NE(entries, nullptr) << table << " is exported";
    const void* const* slots = entries + 2; // past the offset to top and the type information
    for (const InheritedSlot& row : kInheritedSlots) {
      const void* root = reinterpret_cast<const void*>(GetProcAddress(runtime, row.Mangled));
      ASSERT_NE(root, nullptr) << row.Mangled;
      EXPECT_EQ(ThroughImportStub(slots[row.Slot]), root) << name << " slot " << row.Slot;
    }
  }
}

// With its preferred address taken, the loader must move the image and patch the table's
// entries through their base relocations in a section that is read-only again afterwards.
TEST_F(LoadedDllTest, AMovedImageGetsItsReadOnlyTablePatched) {
  const std::vector<unsigned char> file = FileOf(_Dll.Handle());
  const ULONGLONG preferred = PreferredBase(file);
  ASSERT_NE(preferred, 0u);
  const SIZE_T size = NtHeaders(_Dll.Handle()).OptionalHeader.SizeOfImage;
  ASSERT_TRUE(_Dll.Free());
  ASSERT_FALSE(Dll::IsLoaded());
  _Log.Take();

  void* blocker =
      VirtualAlloc(reinterpret_cast<void*>(preferred), size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(blocker, reinterpret_cast<void*>(preferred)) << "the preferred range is free";
  {
    Dll moved;
    ASSERT_NE(moved.Handle(), nullptr) << "LoadLibrary failed: " << GetLastError();
    EXPECT_NE(reinterpret_cast<ULONGLONG>(moved.Handle()), preferred);
    const std::vector<Event> load = _Log.Take();
    ASSERT_FALSE(load.empty());
    ASSERT_EQ(load.front().What, Event::Module);
    const ZYMOMRegistrationEntry* begin = load.front().Begin;
    EXPECT_EQ(static_cast<const void*>(begin),
              At(moved.Handle(), FindSection(moved.Handle(), "plxom")->VirtualAddress));
    for (int slot = 1; slot <= kInterfaceCount; ++slot)
      EXPECT_EQ(static_cast<const void*>(begin[slot]()), load.front().Object) << "slot " << slot;
    MEMORY_BASIC_INFORMATION page{};
    ASSERT_NE(VirtualQuery(begin, &page, sizeof page), 0u);
    EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_READONLY));
  }
  VirtualFree(blocker, 0, MEM_RELEASE);
}

// --- Entry point and exports --------------------------------------------------------------

TEST_F(LoadedDllTest, TheMarkerIsExportedUndecoratedAndAnswersOne) {
  using Marker = int (*)();
  const auto marker = reinterpret_cast<Marker>(reinterpret_cast<void*>(_Dll.Symbol(kMarkerName)));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
}

// The loader's answer to DisableThreadLibraryCalls cannot be seen from outside: every
// MinGW-w64 image carries static TLS callbacks (the C runtime's), and for such images the loader
// keeps sending thread notifications whatever the DLL asks. What is left to check is that the
// entry point is there and that the DLL, unlike the default one, makes the call.
TEST_F(LoadedDllTest, TheEntryPointExistsAndAsksForNoThreadNotifications) {
  const IMAGE_OPTIONAL_HEADER64& optional = NtHeaders(_Dll.Handle()).OptionalHeader;
  ASSERT_NE(optional.AddressOfEntryPoint, 0u) << "the DLL has an entry point";
  const IMAGE_SECTION_HEADER* code =
      SectionOf(_Dll.Handle(), At(_Dll.Handle(), optional.AddressOfEntryPoint));
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->Characteristics & IMAGE_SCN_MEM_EXECUTE);

  constexpr const char kCall[] = "DisableThreadLibraryCalls";
  EXPECT_TRUE(ImportsByName(_Dll.Handle(), "KERNEL32.dll", kCall));
  // The string library's DLL has the C runtime's default entry point, which does not call it.
  HMODULE textBase = GetModuleHandleA(ZYM_TEXTBASE_DLL);
  ASSERT_NE(textBase, nullptr);
  EXPECT_TRUE(ImportsByName(textBase, "KERNEL32.dll", "GetLastError"))
      << "the import walk finds what an image does import";
  EXPECT_FALSE(ImportsByName(textBase, "KERNEL32.dll", kCall));
}

TEST_F(LoadedDllTest, ThreadsStartedAfterLoadRunAndTheDllStillUnloads) {
  using Marker = int (*)();
  const auto marker = reinterpret_cast<Marker>(reinterpret_cast<void*>(_Dll.Symbol(kMarkerName)));
  ASSERT_NE(marker, nullptr);
  std::vector<int> answers(4, 0);
  std::vector<std::thread> threads;
  for (int& answer : answers)
    threads.emplace_back([&answer, marker] { answer = marker(); });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(answers, std::vector<int>(4, 1));

  EXPECT_TRUE(_Dll.Free());
  EXPECT_FALSE(Dll::IsLoaded());
  EXPECT_EQ(_Log.Take().size(), static_cast<std::size_t>(kKeyCount)) << "only the keys go";
}

} // namespace
