/*
 * Works out from a library's own headers how many bytes its file must hold, and compares that with
 * the real size. `needed` grows to the furthest end among the headers, the tables and the data
 * they point to; a file shorter than that is refused with a text giving both numbers. The first
 * implementation reads PE files on Windows, the second ELF files elsewhere. A file of another
 * format yields an empty string, which leaves the verdict to the loader.
 */
#include "PluginLibraryImage.h"

#if defined(_WIN32)

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace qvhost {

// A PE file's headers and section table, and the raw data of every section, must lie inside it:
// a loader may map a DLL cut short after its last whole page.
std::string CheckLibraryImage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot read it";
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    // Reads a little-endian number. Bytes past the end count as zero, so a header cut short can be
    // read without leaving the buffer.
    const auto read = [&bytes](uint64_t at, int size) {
        uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = v << 8 | (at + i < bytes.size() ? bytes[at + i] : 0u);
        return v;
    };
    const uint64_t pe = read(0x3C, 4);
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return {};
    // The 4-byte signature and the 20-byte COFF header after it.
    uint64_t needed = pe + 24;
    if (needed <= bytes.size() && read(pe, 4) == 0x00004550u) {  // "PE\0\0"
        const uint64_t coff = pe + 4, optional = coff + 20;
        // The section table follows the optional header, whose size varies and is stored in the
        // COFF header.
        const uint64_t sections = optional + read(coff + 16, 2);
        const uint64_t count = read(coff + 2, 2);
        needed = std::max({needed, read(optional + 60, 4), sections + 40 * count});
        // Stops at the first entry the file does not hold; `needed` already covers the whole
        // table, so such a file is still refused.
        for (uint64_t i = 0; i < count && sections + 40 * i + 24 <= bytes.size(); ++i) {
            const uint64_t at = sections + 40 * i;
            // Raw data at offset 0x400 with size 0x200 needs a file of 0x600 bytes.
            needed = std::max(needed, read(at + 20, 4) + read(at + 16, 4));
        }
        // The COFF symbols and their string table (a build with debugging information keeps
        // them), and a signature, follow the sections.
        if (const uint64_t symbols = read(coff + 8, 4); symbols != 0) {
            // Each symbol takes 18 bytes. The string table begins with its own length, which
            // counts those 4 bytes, hence the minimum.
            const uint64_t strings = symbols + 18 * read(coff + 12, 4);
            needed = std::max(needed, strings + std::max<uint64_t>(4, read(strings, 4)));
        }
        if (read(optional, 2) == 0x20B) {  // PE32+: the certificate table's place is a file offset
            needed = std::max(needed, read(optional + 144, 4) + read(optional + 148, 4));
        }
    }
    if (needed <= bytes.size()) return {};
    return "cut short: its headers describe " + std::to_string(needed) + " bytes, the file has " +
           std::to_string(bytes.size());
}

}  // namespace qvhost

#else

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvhost {

namespace {

// A short read counts as a failure, so a true result means that `dest` is completely filled.
bool ReadAt(int fd, void* dest, uint64_t size, uint64_t offset) {
    return pread(fd, dest, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The end of `count` records of `size` bytes at `offset`, or UINT64_MAX when that overflows.
uint64_t EndOf(uint64_t offset, uint64_t count, uint64_t size) {
    // Dividing keeps the test itself from overflowing. 13 records of 56 bytes at offset 64 end at
    // 792.
    if (size != 0 && count > (UINT64_MAX - offset) / size) return UINT64_MAX;
    return offset + count * size;
}

// Has to be called right after the failing call, while errno still belongs to it.
std::string CannotRead() { return std::string("cannot read it (") + std::strerror(errno) + ")"; }

std::string CheckOpenImage(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return CannotRead();
    const auto fileSize = static_cast<uint64_t>(status.st_size);

    ElfW(Ehdr) header{};
    if (!ReadAt(fd, &header, sizeof(header), 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
        return {};
    }
    // The table is read below as an array of Phdr, so with another entry size every entry after
    // the first would be misread.
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return "program headers of an unknown size";

    uint64_t needed = EndOf(header.e_phoff, header.e_phnum, header.e_phentsize);
    // An offset of zero means that the file has no section table.
    if (header.e_shoff != 0) {
        needed = std::max(needed, EndOf(header.e_shoff, header.e_shnum, header.e_shentsize));
    }
    // The table is read only if it lies inside the file; otherwise `needed` already shows that the
    // file is too short.
    if (needed <= fileSize) {
        std::vector<ElfW(Phdr)> segments(header.e_phnum);
        if (!ReadAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
            return "cannot read its program headers";
        }
        for (const ElfW(Phdr)& segment : segments) {
            // The size in the file counts, not the size in memory, which may include zero-filled
            // data the file does not store.
            needed = std::max(needed, EndOf(segment.p_offset, 1, segment.p_filesz));
        }
    }
    if (needed <= fileSize) return {};
    return "cut short: its headers describe " +
           (needed == UINT64_MAX ? std::string("more bytes than a file can hold")
                                 : std::to_string(needed) + " bytes") +
           ", the file has " + std::to_string(fileSize);
}

}  // namespace

std::string CheckLibraryImage(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CannotRead();
    const std::string damage = CheckOpenImage(fd);
    close(fd);
    return damage;
}

}  // namespace qvhost

#endif
