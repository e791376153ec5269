// Entry points of the feature-list fuzzer, shared by libFuzzer and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* iData, std::size_t iSize);

namespace zym_fuzz {
/// List operations run (and checked) so far in this process.
unsigned long long ListOperations();
/// Operations whose armed runtime call threw, so far in this process.
unsigned long long RuntimeFaultsThrown();
/// Operations inside which code run by a list (a destructor, an identity query) turned back
/// to the lists, so far in this process.
unsigned long long HooksRun();
} // namespace zym_fuzz
