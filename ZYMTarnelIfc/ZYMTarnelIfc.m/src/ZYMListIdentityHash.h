// The hashing of identities in the list's two sets, the intersection's table and the duplicate
// set, apart so that tests can call it alone. Every bit of an identity reaches the bits a table
// uses, and a seed taken once per process goes in first, so that no set of addresses chosen in
// advance lines up the homes. Internal: not installed, adds no exported symbol.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zym_list {

/// Objects of one size allocated one after another sit at a fixed stride, aligned ones differ
/// only in their high bits: two rounds of multiply and xor-shift make every bit of the key
/// reach every bit of the answer, the high 32 included. A bijection: distinct keys stay distinct.
inline std::uint64_t MixBits(std::uint64_t iKey) {
  iKey ^= iKey >> 33;
  iKey *= 0xff51afd7ed558ccdull;
  iKey ^= iKey >> 33;
  iKey *= 0xc4ceb9fe1a85ec53ull;
  iKey ^= iKey >> 33;
  return iKey;
}

/// The mixed bits of `iIdentity` under `iSeed`.
inline std::uint64_t MixIdentity(const void* iIdentity, std::uint64_t iSeed) {
  return MixBits(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(iIdentity)) ^ iSeed);
}

/// A seed that differs from process to process: where this image and the stack were loaded,
/// and the time, mixed; never 0. Reads no file and allocates nothing.
inline std::uint64_t TakeSeed() {
  static const char imageAnchor = 0;
  const char stackAnchor = 0;
  std::uint64_t bits = MixBits(reinterpret_cast<std::uintptr_t>(&imageAnchor));
  bits = MixBits(bits ^ reinterpret_cast<std::uintptr_t>(&stackAnchor));
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return MixBits(bits ^ static_cast<std::uint64_t>(now)) | 1u;
}

/// The process's seed once taken, 0 before; constant-initialised, so that reading it needs no
/// guard.
inline std::atomic<std::uint64_t>& SeedCell() {
  static std::atomic<std::uint64_t> cell{0};
  return cell;
}

/// Takes the seed, once whichever thread comes first, and publishes it. Out of line and cold:
/// the hashes' path past the first call then saves no register for it.
[[gnu::noinline, gnu::cold]] inline std::uint64_t PublishSeed() {
  static const std::uint64_t seed = TakeSeed();
  SeedCell().store(seed, std::memory_order_release);
  return seed;
}

/// The process's seed: taken at the first call, on whichever thread; every later call, on any
/// thread, answers the same.
inline std::uint64_t ProcessSeed() {
  const std::uint64_t seed = SeedCell().load(std::memory_order_acquire);
  return seed != 0 ? seed : PublishSeed();
}

/// The 32 bits that the duplicate set's table (which takes 32) is given for `iIdentity` under
/// `iSeed`: the high half of its mixed bits, so that identities 4 GiB apart differ in them.
inline unsigned int IdentityHash32(const void* iIdentity, std::uint64_t iSeed) {
  return static_cast<unsigned int>(MixIdentity(iIdentity, iSeed) >> 32);
}

/// The duplicate set's hash: IdentityHash32 under the process's seed.
inline unsigned int DuplicateSetHash(void* iIdentity) {
  return IdentityHash32(iIdentity, ProcessSeed());
}

} // namespace zym_list
