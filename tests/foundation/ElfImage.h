// A shared library's file read as a 64-bit ELF image (the class of every Linux target built):
// its sections, its segments, its relocations with explicit addends and its local symbol table.
// Only what the tests ask for; anything malformed leaves the image invalid rather than reading out
// of bounds.
#pragma once

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

class ElfImage {
public:
  struct Relocation {
    Elf64_Addr Offset; // link-time address of the place
    unsigned Type;     // R_X86_64_*, R_AARCH64_*...
    unsigned Symbol;   // index in the dynamic symbol table; 0 for none
    Elf64_Sxword Addend;
  };

  explicit ElfImage(const std::string& iPath) {
    std::ifstream file(iPath, std::ios::binary);
    _Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    _Valid = _Bytes.size() >= sizeof(Elf64_Ehdr) &&
             std::memcmp(_Bytes.data(), ELFMAG, SELFMAG) == 0 && _Bytes[EI_CLASS] == ELFCLASS64;
    if (_Valid)
      std::memcpy(&_Header, _Bytes.data(), sizeof(_Header));
    _Valid = _Valid && Table<Elf64_Shdr>(_Header.e_shoff, _Header.e_shnum, _Sections) &&
             Table<Elf64_Phdr>(_Header.e_phoff, _Header.e_phnum, _Segments) &&
             _Header.e_shstrndx < _Sections.size();
  }

  bool IsValid() const { return _Valid; }

  // The value of the first `iTag` entry of the dynamic section, if there is one.
  std::optional<Elf64_Xword> DynamicValue(Elf64_Sxword iTag) const {
    const std::optional<Elf64_Shdr> dynamic = Section(".dynamic");
    if (!dynamic)
      return std::nullopt;
    for (Elf64_Xword at = 0; at + sizeof(Elf64_Dyn) <= dynamic->sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      if (!Copy(dynamic->sh_offset + at, entry) || entry.d_tag == DT_NULL)
        break;
      if (entry.d_tag == iTag)
        return entry.d_un.d_val;
    }
    return std::nullopt;
  }
  const Elf64_Ehdr& Header() const { return _Header; }
  const std::vector<Elf64_Phdr>& Segments() const { return _Segments; }

  std::optional<Elf64_Shdr> Section(const std::string& iName) const {
    for (const Elf64_Shdr& section : _Sections)
      if (NameOf(_Sections[_Header.e_shstrndx], section.sh_name) == iName)
        return section;
    return std::nullopt;
  }

  // The bytes of the file at a link-time address inside `iSection`.
  template <class T>
  std::optional<T> Read(const Elf64_Shdr& iSection, Elf64_Addr iAddress) const {
    if (iAddress < iSection.sh_addr || iAddress - iSection.sh_addr + sizeof(T) > iSection.sh_size)
      return std::nullopt;
    T value;
    if (!Copy(iSection.sh_offset + (iAddress - iSection.sh_addr), value))
      return std::nullopt;
    return value;
  }

  // Every relocation with an explicit addend (SHT_RELA), whatever section it applies to.
  std::vector<Relocation> Relocations() const {
    std::vector<Relocation> all;
    for (const Elf64_Shdr& section : _Sections) {
      std::vector<Elf64_Rela> entries;
      if (section.sh_type != SHT_RELA ||
          !Table<Elf64_Rela>(section.sh_offset, section.sh_size / sizeof(Elf64_Rela), entries))
        continue;
      for (const Elf64_Rela& entry : entries)
        all.push_back({entry.r_offset, static_cast<unsigned>(ELF64_R_TYPE(entry.r_info)),
                       static_cast<unsigned>(ELF64_R_SYM(entry.r_info)), entry.r_addend});
    }
    return all;
  }

  // The function of the full symbol table (.symtab, local symbols included) at `iAddress`.
  std::string FunctionAt(Elf64_Addr iAddress) const {
    const std::optional<Elf64_Shdr> symtab = Section(".symtab");
    std::vector<Elf64_Sym> symbols;
    if (!symtab || symtab->sh_link >= _Sections.size() ||
        !Table<Elf64_Sym>(symtab->sh_offset, symtab->sh_size / sizeof(Elf64_Sym), symbols))
      return {};
    for (const Elf64_Sym& symbol : symbols)
      if (symbol.st_value == iAddress && ELF64_ST_TYPE(symbol.st_info) == STT_FUNC)
        return NameOf(_Sections[symtab->sh_link], symbol.st_name);
    return {};
  }

private:
  template <class T>
  bool Copy(std::size_t iOffset, T& oValue) const {
    if (iOffset > _Bytes.size() || _Bytes.size() - iOffset < sizeof(T))
      return false;
    std::memcpy(&oValue, _Bytes.data() + iOffset, sizeof(T));
    return true;
  }

  template <class T>
  bool Table(std::size_t iOffset, std::size_t iCount, std::vector<T>& oEntries) const {
    oEntries.resize(iCount);
    for (std::size_t i = 0; i < iCount; ++i)
      if (!Copy(iOffset + i * sizeof(T), oEntries[i]))
        return false;
    return true;
  }

  std::string NameOf(const Elf64_Shdr& iStrings, std::size_t iIndex) const {
    const std::size_t at = iStrings.sh_offset + iIndex;
    if (iIndex >= iStrings.sh_size || at >= _Bytes.size())
      return {};
    const std::size_t end =
        std::min<std::size_t>(iStrings.sh_offset + iStrings.sh_size, _Bytes.size());
    const char* text = _Bytes.data() + at;
    return std::string(text, strnlen(text, end - at));
  }

  std::vector<char> _Bytes; // the whole file
  bool _Valid = false;      // the header and both tables were read in full; nothing else holds
                            // otherwise
  Elf64_Ehdr _Header{};
  std::vector<Elf64_Shdr> _Sections;
  std::vector<Elf64_Phdr> _Segments;
};
