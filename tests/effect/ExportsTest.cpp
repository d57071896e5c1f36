/*
 * Checks which names the built library at QV_REVERB_QVX exports and, on Windows, which libraries
 * it imports, without loading it. On Windows the file is parsed as a PE image: the constructor
 * reads the bytes and the section table, and the name queries use that table to turn addresses
 * into file offsets. Elsewhere nm lists the defined dynamic symbols. Both ways give a sorted set,
 * so table order plays no part in the comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <quorvane/qvx.h>

namespace {

#if defined(_WIN32)
// A DLL's export and import tables, read from its PE headers.
class PeImage {
public:
    // Each early return leaves valid_ false, so a test must assert Valid() before it relies on the
    // name sets.
    explicit PeImage(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
        // Read yields 0 past the end, so this works on a short or missing file before the size is
        // checked.
        const uint32_t pe = U32(0x3C);
        if (bytes_.size() < 0x40 || U32(pe) != 0x00004550u) return;  // "PE\0\0"
        const uint32_t coff = pe + 4, optional = coff + 20;
        const uint16_t sectionCount = U16(coff + 2);
        if (U16(optional) != 0x20B) return;  // PE32+
        exports_ = U32(optional + 112);
        imports_ = U32(optional + 120);
        const uint32_t sections = optional + U16(coff + 16);
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const uint32_t at = sections + 40u * i;
            // The larger of the size in memory and the size on disk is kept, so an address within
            // either extent finds its section.
            sections_.push_back({U32(at + 12), std::max(U32(at + 8), U32(at + 16)), U32(at + 20)});
        }
        valid_ = true;
    }

    bool Valid() const { return valid_; }

    std::set<std::string> ExportedNames() const {
        std::set<std::string> names;
        if (exports_ == 0) return names;
        const uint32_t directory = Offset(exports_);
        const uint32_t count = U32(directory + 24), nameTable = Offset(U32(directory + 32));
        for (uint32_t i = 0; i < count; ++i) names.insert(Text(U32(nameTable + 4 * i)));
        return names;
    }

    std::set<std::string> ImportedLibraries() const {
        std::set<std::string> names;
        // Import descriptors are 20 bytes apart and end at one whose name address is 0. A start of
        // 0 means there is no table, or none that a section maps.
        for (uint32_t at = imports_ == 0 ? 0 : Offset(imports_); at != 0 && U32(at + 12) != 0; at += 20) {
            std::string name = Text(U32(at + 12));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            names.insert(name);
        }
        return names;
    }

private:
    struct Section {
        uint32_t address, size, offset;
    };

    uint32_t U16(uint32_t at) const { return Read(at, 2); }
    uint32_t U32(uint32_t at) const { return Read(at, 4); }
    // Little-endian, taken from the highest byte down: bytes 0B 02 give 0x02, then 0x02 << 8 |
    // 0x0B = 0x20B.
    uint32_t Read(uint32_t at, int size) const {
        uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i) {
            v = v << 8 | (at + i < bytes_.size() ? static_cast<unsigned char>(bytes_[at + i]) : 0u);
        }
        return v;
    }
    // With a section at address 0x1000 stored at 0x400, address 0x1010 becomes 0x410. An address
    // in no section gives 0, which Text turns into an empty string.
    uint32_t Offset(uint32_t rva) const {
        for (const Section& s : sections_) {
            if (rva >= s.address && rva < s.address + s.size) return rva - s.address + s.offset;
        }
        return 0;
    }
    std::string Text(uint32_t rva) const {
        std::string text;
        for (uint32_t at = Offset(rva); at != 0 && at < bytes_.size() && bytes_[at] != '\0'; ++at) {
            text += bytes_[at];
        }
        return text;
    }

    std::vector<char> bytes_;
    std::vector<Section> sections_;
    uint32_t exports_ = 0, imports_ = 0;
    bool valid_ = false;
};

TEST(ExportsTest, OnlyTheTwoEntryPointsLeaveTheLibrary) {
    const PeImage image(QV_REVERB_QVX);
    ASSERT_TRUE(image.Valid());
    const std::set<std::string> expected = {QVX_FILTER_MAIN_SYMBOL, QVX_DATA_ENTRY_SYMBOL};
    EXPECT_EQ(image.ExportedNames(), expected);
}

// The C and C++ run-time libraries are linked in: a user copies the one file.
TEST(ExportsTest, NeedsNoLibraryBeyondTheSystems) {
    const PeImage image(QV_REVERB_QVX);
    ASSERT_TRUE(image.Valid());
    for (const std::string& name : image.ImportedLibraries()) {
        const bool system = name == "kernel32.dll" || name == "msvcrt.dll" ||
                            name == "ucrtbase.dll" || name.rfind("api-ms-win-", 0) == 0;
        EXPECT_TRUE(system) << name;
    }
    // An empty import set would pass the loop above unchecked; this makes sure that the table was
    // really read.
    EXPECT_EQ(image.ImportedLibraries().count("kernel32.dll"), 1u);
}
#else
// Names of the dynamic symbols the library defines, as nm reads them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // The empty set returned here cannot equal the two expected names, so the calling test still
    // fails.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    // nm's error text is discarded, so its exit status is what shows that it failed.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ExportsTest, OnlyTheTwoEntryPointsLeaveTheLibrary) {
    const std::set<std::string> expected = {QVX_FILTER_MAIN_SYMBOL, QVX_DATA_ENTRY_SYMBOL};
    EXPECT_EQ(DefinedDynamicSymbols(QV_REVERB_QVX), expected);
}
#endif

}  // namespace
