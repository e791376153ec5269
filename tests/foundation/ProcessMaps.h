// The mapping of this process that holds an address, read from /proc/self/maps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

struct ProcessMapping {
  std::uintptr_t Begin = 0;
  std::uintptr_t End = 0;
  std::string Permissions; // "r-xp", "rw-p"...
  std::string Path;        // empty for anonymous mappings

  bool IsWritable() const { return Permissions.size() > 1 && Permissions[1] == 'w'; }
};

// Scans the mappings in file order and returns the first whose range holds the address. If the
// file can't be opened, getline fails at once and the answer is nullopt, as it is when no range
// matches.
inline std::optional<ProcessMapping> MappingOf(const void* iAddress) {
  const auto address = reinterpret_cast<std::uintptr_t>(iAddress);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, offset, device, inode;
    ProcessMapping mapping;
    fields >> range >> mapping.Permissions >> offset >> device >> inode;
    // Skips the padding before the path, then takes the rest of the line whole, since a path may
    // contain spaces.
    fields >> std::ws;
    std::getline(fields, mapping.Path);
    const auto dash = range.find('-');
    if (dash == std::string::npos)
      continue;
    mapping.Begin = std::stoull(range.substr(0, dash), nullptr, 16);
    mapping.End = std::stoull(range.substr(dash + 1), nullptr, 16);
    // End is exclusive: for the range 1000-2000, 0x1fff is inside and 0x2000 is not.
    if (mapping.Begin <= address && address < mapping.End)
      return mapping;
  }
  return std::nullopt;
}
