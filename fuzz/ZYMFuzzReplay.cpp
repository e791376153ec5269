// Replays fuzzer inputs without libFuzzer: every file named, or found in a directory named, on
// the command line runs once. A difference from the model aborts, so the exit status tells.
#include "ZYMListFuzzer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int arg = 1; arg < argc; ++arg) {
    std::filesystem::path path(argv[arg]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file())
          inputs.push_back(entry.path());
    } else {
      inputs.push_back(path);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s <input file or directory>...\n", argv[0]);
    return 2;
  }
  for (const auto& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    // Each char converts to its byte modulo 256, so an input replays alike whether plain char
    // is signed (x86-64) or unsigned (aarch64); the aarch64 stage compares both replays.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs, %llu list operations, %llu runtime faults thrown, %llu "
              "operations running hooks\n",
              inputs.size(), zym_fuzz::ListOperations(), zym_fuzz::RuntimeFaultsThrown(),
              zym_fuzz::HooksRun());
  return 0;
}
