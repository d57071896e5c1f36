/*
 * Works out how many bytes a shared object's ELF headers call for and compares that with the
 * file's size. CheckLibraryImage opens the file and CheckOpenImage takes the furthest end among
 * the header tables and, if those lie within the file, the segments. The answer is a text, empty
 * when there is no objection.
 */
#include "PluginLibraryImage.h"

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

// pread may return fewer bytes near the end of the file; that counts as failure too, so true means
// dest is full.
bool ReadAt(int fd, void* dest, uint64_t size, uint64_t offset) {
    return pread(fd, dest, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The end of `count` records of `size` bytes at `offset`, or UINT64_MAX when that overflows.
uint64_t EndOf(uint64_t offset, uint64_t count, uint64_t size) {
    // Dividing tests for overflow without causing it, and the test for 0 keeps the division valid.
    // Offset 64 with 9 records of 56 bytes ends at 568.
    if (size != 0 && count > (UINT64_MAX - offset) / size) return UINT64_MAX;
    return offset + count * size;
}

// Reads errno, so it must come straight after the call that failed.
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
    // The table is read below as an array of ElfW(Phdr), which works only when the file's entries
    // have that size.
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return "program headers of an unknown size";

    uint64_t needed = EndOf(header.e_phoff, header.e_phnum, header.e_phentsize);
    if (header.e_shoff != 0) {
        needed = std::max(needed, EndOf(header.e_shoff, header.e_shnum, header.e_shentsize));
    }
    // If the tables already reach past the end, the answer is settled and the segments need not be
    // read.
    if (needed <= fileSize) {
        std::vector<ElfW(Phdr)> segments(header.e_phnum);
        if (!ReadAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
            return "cannot read its program headers";
        }
        for (const ElfW(Phdr)& segment : segments) {
            // p_filesz counts the bytes a segment takes from the file; the rest of its memory is
            // zero-filled and needs none.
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
