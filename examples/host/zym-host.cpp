// zym-host: plays the application around libZYMTarnelIfc. It loads the library at run time,
// lets the object-model runtime register its interfaces, walks sample features through the
// feature list, prints the published constants and unloads the library again.
//
// Structure: the host links only the runtime and the string library, as the application
// does, and never libZYMTarnelIfc itself, so that it can load, check and unload that library
// at will. What it needs of the library comes in two ways:
//  - the constants are plain data symbols under unmangled names, so the host resolves them
//    with dlsym, as any client that reaches them by name;
//  - the feature list and the typed smart pointers are C++ classes, so the code that uses them
//    lives in a client module (libZYMHostClient) linked against libZYMTarnelIfc. The host
//    loads the library first, with RTLD_GLOBAL, and the client module after it: the loader
//    then binds the client's dependency to the image already loaded (same SONAME) instead of
//    loading another copy.
// The number of interfaces to expect comes from the library's list, at compile time.
#include "ZYMHostClient.h"
#include "ZYMHostReport.h"
#include "ZYMSampleFeatures.h"

#include "ZYMComTypes.h"
#include "ZYMFillDictionary.h"
#include "ZYMMetaClass.h"
#include "ZYMOMModule.h"
#include "ZYMOmRuntimeObserve.h"
#include "ZYMTarnelIfcInterfaces.h"
#include "ZYMTextBaseObserve.h"
#include "ZYMUnicodeString.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Exit codes: 0 all went as described, 1 a step misbehaved, 2 bad usage or a module that
// cannot be loaded, 3 a library that is not the interface library.
enum Exit { kOk = 0, kStepFailed = 1, kCannotLoad = 2, kNotTheLibrary = 3 };

const char* const kMarker = "QUENDRIX_BRX2_INTERNAL_ZYMTarnelIfc";

// The option flags and string keys in their order of declaration.
const char* const kFlagNames[] = {"MfNoDuplicateFeature",
                                  "MfDuplicateFeature",
                                  "MfTemporaryBody",
                                  "MfPermanentBody",
                                  "MfInitialFeatureSupport",
                                  "MfSelectingFeatureSupport",
                                  "MfLastFeatureSupport",
                                  "MfNoFeatureSupport",
                                  "MfDefaultFeatureSupport",
                                  "MfDynamicFeatureSupport",
                                  "MfInSameToolFeatureSupport",
                                  "MfFeaturizeIntersection",
                                  "MfFeaturizeC1Intersection",
                                  "MfFeaturizeSubElement",
                                  "MfFeaturizeFunctionalC1Intersection",
                                  "MfFeaturizeInitial",
                                  "MfWithBuildError",
                                  "MfWithoutBuildError",
                                  "MfKoNoConnexResult",
                                  "MfMonoFond",
                                  "MfNoFeaturization",
                                  "MfFunctionalFeaturization",
                                  "MfRelimitedFeaturization",
                                  "MfBorderFeaturization",
                                  "MfWireFeaturization",
                                  "MfGeometricRerouteAuthorized",
                                  "MfInversed"};
const char* const kKeyNames[] = {"MfKeyNone",
                                 "MfKeyTop",
                                 "MfKeyBottom",
                                 "MfKeyExtrudedFrom",
                                 "MfKeyStart",
                                 "MfKeyEnd",
                                 "MfKeyOutsideThickness",
                                 "MfKeyInsideThickness",
                                 "MfKeySide",
                                 "MfKeyCSSide",
                                 "MfKeyCDSide",
                                 "MfKeyCBSide",
                                 "MfKeyCBBottom",
                                 "MfKeyCDBottom",
                                 "MfKeyAbove",
                                 "MfKeyBelow",
                                 "MfKeyFront",
                                 "MfKeyRear",
                                 "MfKeyLeft",
                                 "MfKeyRight",
                                 "MfKeySeparator",
                                 "MfKeyGeometry",
                                 "MfKeyTopGeometry",
                                 "MfKeyBottomGeometry",
                                 "MfDefault3DView",
                                 "MfUnfoldedView"};
constexpr int kFlagCount = sizeof(kFlagNames) / sizeof(kFlagNames[0]);
constexpr int kKeyCount = sizeof(kKeyNames) / sizeof(kKeyNames[0]);

// What the host reads from the library by name.
struct Constants {
  const unsigned int* Flags[kFlagCount] = {};
  const ZYMUnicodeString* Keys[kKeyCount] = {};
  char** ViewServices = nullptr;
};

using namespace zym_host;

int Fail(Exit iCode, const std::string& iMessage) {
  std::fflush(stdout);
  std::fprintf(stderr, "zym-host: %s\n", iMessage.c_str());
  return iCode;
}

std::string DlError() {
  const char* error = dlerror();
  return error ? error : "unknown loader error";
}

// The directory that holds the modules built or installed with this executable.
std::string ModuleDirectory() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0)
    return "lib";
  std::string path(self, static_cast<size_t>(length));
  std::string bin = path.substr(0, path.find_last_of('/'));
  return bin.substr(0, bin.find_last_of('/')) + "/lib";
}

void PrintRecord(const IID& iIID, const ZYMMetaClass* iMeta, void*) {
  std::printf("  %s  %-26s %s\n", ZYMOmRuntimeObserve::RegistryForm(iIID).c_str(),
              iMeta ? iMeta->_ClassName : "?", iMeta ? iMeta->GetLibraryName() : "?");
}

// Resolves every constant; answers the first missing name, or null.
const char* Resolve(void* iLibrary, Constants& oConstants) {
  for (int i = 0; i < kFlagCount; ++i)
    if (!(oConstants.Flags[i] = static_cast<const unsigned int*>(dlsym(iLibrary, kFlagNames[i]))))
      return kFlagNames[i];
  for (int i = 0; i < kKeyCount; ++i)
    if (!(oConstants.Keys[i] = static_cast<const ZYMUnicodeString*>(dlsym(iLibrary, kKeyNames[i]))))
      return kKeyNames[i];
  if (!(oConstants.ViewServices = static_cast<char**>(dlsym(iLibrary, "Component_ViewServices"))))
    return "Component_ViewServices";
  return nullptr;
}

constexpr int kInterfaceCount = ZYM_TARNELIFC_INTERFACE_COUNT;

// A count as the report's sentences spell it: in words up to twelve, in figures beyond.
std::string CountInWords(int iCount) {
  static const char* const kWords[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                       "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  return iCount >= 0 && iCount <= 12 ? kWords[iCount] : std::to_string(iCount);
}

void ShowRegistration() {
  Section("1. Registration");
  Source("ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMTarnelIfcModule.cpp");
  Explain("Loading the library built its module object first: the library's declaration of");
  Explain("itself to the object-model runtime, the host's library that keeps the classes of the");
  Explain("object model. The module object handed the runtime the library's registration table:");
  Explain("one entry per interface, kept in a read-only section of the library's image. The");
  Explain("runtime now calls the entries; each creates its interface's meta-object once (the");
  Explain("runtime's record of a class: identifier, name and library) and records it in the");
  Explain("interface dictionary under the interface's identifier.");
  const int called = ZYMOMModule::RunAllRegistrations();
  std::printf("  registration entries called: %d\n", called);
  Expect(called == kInterfaceCount, "one entry per interface");
  Explain("The interface dictionary (identifier, class name, library):");
  const int records = ZYMFillDictionary::ForEach(PrintRecord, nullptr);
  const std::string interfaces = CountInWords(kInterfaceCount) + " interfaces";
  Expect(records == kInterfaceCount, (interfaces + " recorded").c_str());
  Explain("Calling the entries again registers the same pairs and creates nothing new:");
  ZYMOMModule::RunAllRegistrations();
  // Per interface: one meta-object ever created, two registrations of it.
  int once = 0;
  const int again = ZYMFillDictionary::ForEach(
      [](const IID& iIID, const ZYMMetaClass*, void* ioOnce) {
        if (ZYMOmRuntimeObserve::MetaObjectCreations(iIID) == 1 &&
            ZYMOmRuntimeObserve::DictionaryRegistrations(iIID) == 2)
          ++*static_cast<int*>(ioOnce);
      },
      &once);
  Expect(again == kInterfaceCount && once == kInterfaceCount,
         ("still " + interfaces + ", each meta-object created once and registered twice").c_str());
}

void ShowConstants(const Constants& iConstants) {
  Section("3. Published constants");
  Source("ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMTarnelIfcConstants.cpp");
  Explain("Option flags, read from the library's data by name: one bit each, no two alike.");
  std::printf("  %-36s %-10s %s\n", "name", "value", "bit");
  unsigned int seen = 0;
  bool oneBitEach = true;
  for (int i = 0; i < kFlagCount; ++i) {
    const unsigned int value = *iConstants.Flags[i];
    int bit = -1;
    for (int b = 0; b < 32; ++b)
      if (value == (1u << b))
        bit = b;
    oneBitEach = oneBitEach && bit >= 0 && (seen & value) == 0;
    seen |= value;
    std::printf("  %-36s 0x%08X %d\n", kFlagNames[i], value, bit);
  }
  Expect(oneBitEach, "every flag holds one bit of its own");
  std::printf("  bits used by no flag:");
  for (int b = 0; b < 32; ++b)
    if (!(seen & (1u << b)))
      std::printf(" %d", b);
  std::printf("\n");

  Explain("String keys, built when the library loaded, in this order:");
  for (int i = 0; i < kKeyCount; ++i)
    std::printf("  %-22s \"%s\"\n", kKeyNames[i], iConstants.Keys[i]->ConvertToChar());
  Explain("The view-services component name:");
  std::printf("  Component_ViewServices \"%s\"\n", *iConstants.ViewServices);
}

// Records, while the library unloads, which keys are destroyed and in which order.
struct Destructions {
  const Constants* Keys;
  std::vector<int> Order; // indices into kKeyNames
};

void OnString(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString, const char*,
              void* iContext) {
  if (iEvent != ZYMTextBaseObserve::Event::Destroy)
    return;
  auto* destructions = static_cast<Destructions*>(iContext);
  for (int i = 0; i < kKeyCount; ++i)
    if (destructions->Keys->Keys[i] == iString)
      destructions->Order.push_back(i);
}

void ShowUnload(const std::string& iPath, void* iLibrary, const Constants& iConstants) {
  Section("4. Unload");
  Source("examples/host/zym-host.cpp; the keys in "
         "ZYMTarnelIfc/ZYMTarnelIfc.m/src/ZYMTarnelIfcConstants.cpp");
  Explain("Only the string keys are destroyed at unload, the last-built first; the module");
  Explain("object, the meta-objects and the dictionary stay with the runtime.");
  Destructions destructions{&iConstants, {}};
  ZYMTextBaseObserve::SetObserver(OnString, &destructions);
  const int closed = dlclose(iLibrary);
  ZYMTextBaseObserve::SetObserver(nullptr, nullptr);
  Expect(closed == 0, "the loader closed the library");
  std::printf("  keys destroyed: %zu\n", destructions.Order.size());
  bool reverse = destructions.Order.size() == static_cast<size_t>(kKeyCount);
  for (size_t i = 0; i < destructions.Order.size(); ++i) {
    reverse = reverse && destructions.Order[i] == kKeyCount - 1 - static_cast<int>(i);
    if (i < 3 || i + 3 >= destructions.Order.size())
      std::printf("  %2zu. %s\n", i + 1, kKeyNames[destructions.Order[i]]);
    else if (i == 3)
      std::printf("      ...\n");
  }
  Expect(reverse, "all 26, from MfUnfoldedView back to MfKeyNone");
  Expect(dlopen(iPath.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr,
         "the library is no longer loaded");
  Expect(ZYMOmRuntimeObserve::ModuleCount() == 0, "the runtime forgot the unloaded module");
  std::printf("  the dictionary still holds %d interfaces\n",
              ZYMFillDictionary::ForEach([](const IID&, const ZYMMetaClass*, void*) {}, nullptr));
}

void Usage() {
  std::printf("usage: zym-host [LIBRARY]\n"
              "  Loads LIBRARY (default: libZYMTarnelIfc next to this program) and shows, step\n"
              "  by step, how a module of the application uses it.\n");
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")))) {
    Usage();
    return argc > 2 ? kCannotLoad : kOk;
  }
  const std::string modules = ModuleDirectory();
  const std::string path = argc == 2 ? argv[1] : modules + "/" ZYM_HOST_LIBRARY_FILE;

  std::printf("zym-host: loading %s\n", path.c_str());
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!library)
    return Fail(kCannotLoad, "cannot load the interface library: " + DlError());
  auto marker = reinterpret_cast<int (*)()>(dlsym(library, kMarker));
  Constants constants;
  const char* missing = marker ? Resolve(library, constants) : kMarker;
  if (missing || marker() != 1) {
    dlclose(library);
    return Fail(kNotTheLibrary, path + " is not the ZYMTarnelIfc interface library: it lacks " +
                                    (missing ? missing : std::string("a working module marker")));
  }

  ShowRegistration();

  Section("2. The feature list");
  Source("examples/host/ZYMHostClient.cpp, with examples/sample/ZYMSampleFeatures.cpp");
  Explain("A module of the application (libZYMSampleFeatures) provides the objects; the host's");
  Explain("client module handles them only through the interfaces of the library.");
  const std::string samplePath = modules + "/libZYMSampleFeatures.so";
  const std::string clientPath = modules + "/libZYMHostClient.so";
  void* sample = dlopen(samplePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* client = sample ? dlopen(clientPath.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  auto create = sample ? reinterpret_cast<ZYMSampleCreateFeatureFunction>(
                             dlsym(sample, "ZYMSampleCreateFeature"))
                       : nullptr;
  auto run = client ? reinterpret_cast<ZYMHostClientRunFunction>(dlsym(client, "ZYMHostClientRun"))
                    : nullptr;
  if (!create || !run) {
    const std::string error = DlError();
    if (client)
      dlclose(client);
    if (sample)
      dlclose(sample);
    dlclose(library);
    return Fail(kCannotLoad, "cannot load the sample or client module: " + error);
  }
  Failures += run(create);
  // The modules go first: they hold the library as a dependency.
  dlclose(client);
  dlclose(sample);

  ShowConstants(constants);
  ShowUnload(path, library, constants);

  std::printf("\nzym-host: %s\n", Failures ? "some steps did not behave as described" : "done");
  return Failures ? kStepFailed : kOk;
}
