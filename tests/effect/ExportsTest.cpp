/*
 * Runs nm on the built library and compares the set of dynamic symbols it defines with the two
 * entry point names, so an extra export fails the test just as a missing one does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <quorvane/qvx.h>

namespace {

// Names of the dynamic symbols the library defines, as nm reads them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    // With nm's error text discarded, its exit status is what tells a failed run from a library
    // without symbols.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ExportsTest, OnlyTheTwoEntryPointsLeaveTheLibrary) {
    const std::set<std::string> expected = {QVX_FILTER_MAIN_SYMBOL, QVX_DATA_ENTRY_SYMBOL};
    EXPECT_EQ(DefinedDynamicSymbols(QV_REVERB_QVX), expected);
}

}  // namespace
