/*
 * Loads a whole shared object into memory and walks its section headers to the dynamic symbol
 * table, whose linked string table gives the names. Reads of headers and symbols go through
 * ReadAt, so a truncated file ends in nullopt. A well-formed library without such a table gives an
 * empty list instead.
 */
#include "ElfExports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace qvvalidate {

namespace {

// Larger files are not read whole; no effect library comes near this.
constexpr std::streamoff kMaxFileBytes = std::streamoff{1} << 30;

template <typename T>
bool ReadAt(const std::string& bytes, uint64_t offset, T& value) {
    // Compares with the bytes left after the offset, since adding the size to a huge offset could
    // wrap: of 100 bytes, offset 90 leaves 10, too few for a 64-byte section header.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

bool Exported(const Elf64_Sym& symbol) {
    const unsigned binding = ELF64_ST_BIND(symbol.st_info);
    const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
    return symbol.st_shndx != SHN_UNDEF && symbol.st_name != 0 &&
           (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
           (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

}  // namespace

std::optional<std::vector<std::string>> ReadExportedSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file || file.tellg() > kMaxFileBytes) return std::nullopt;
    file.seekg(0);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    Elf64_Ehdr header;
    if (!ReadAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_type != ET_DYN || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!ReadAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), section)) return std::nullopt;
        if (section.sh_type != SHT_DYNSYM) continue;
        Elf64_Shdr strings;
        // For a dynamic symbol table, sh_link is the section index of its string table, which must
        // lie wholly inside the file because names are read from it directly.
        if (!ReadAt(bytes, header.e_shoff + uint64_t{section.sh_link} * sizeof(Elf64_Shdr), strings) ||
            strings.sh_offset > bytes.size() || bytes.size() - strings.sh_offset < strings.sh_size) {
            return std::nullopt;
        }
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!ReadAt(bytes, section.sh_offset + at, symbol)) return std::nullopt;
            if (!Exported(symbol) || symbol.st_name >= strings.sh_size) continue;
            const char* name = bytes.data() + strings.sh_offset + symbol.st_name;
            // The last name may lack its terminator, so the length stops at the table's end:
            // st_name 90 in a 100-byte table gives at most 10 characters.
            names.emplace_back(name, strnlen(name, strings.sh_size - symbol.st_name));
        }
    }
    return names;
}

}  // namespace qvvalidate
