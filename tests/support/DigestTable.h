// A table of digests kept in a file, one "DIGEST NAME" a line, against the digests a test
// computes; with `writeVariable` set in the environment the file is written anew instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <qvhost/Digest128.h>

// The digest's 16 bytes in hex, as the tables keep them.
inline std::string DigestHex(const qvhost::Digest128& digest) {
    uint8_t bytes[16];
    digest.Write(bytes);
    std::string hex;
    for (const uint8_t b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

inline void ExpectDigestTable(const std::map<std::string, std::string>& digests,
                              const std::string& path, const char* writeVariable) {
    if (std::getenv(writeVariable) != nullptr) {
        std::ofstream file(path);
        for (const auto& [name, digest] : digests) file << digest << ' ' << name << '\n';
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file.good()) << path;
    std::map<std::string, std::string> expected;
    for (std::string line; std::getline(file, line);) {
        expected[line.substr(line.find(' ') + 1)] = line.substr(0, line.find(' '));
    }
    EXPECT_EQ(expected.size(), digests.size());
    for (const auto& [name, digest] : digests) {
        const auto found = expected.find(name);
        EXPECT_EQ(digest, found == expected.end() ? "(not in the table)" : found->second) << name;
    }
}
