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
} // namespace zym_fuzz
