/*
 * Checks the callback table that offers string formatting, string copying, maths and memory
 * handles. The table comes from a static call and needs no host object for text and maths. The
 * handle calls work on whichever host a Host::Scope has made current, and give null when there is
 * none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <qvhost/Host.h>

namespace {

const QvxHostUtilities& Utils() { return *qvhost::Host::Utilities(); }

struct FormatCase {
    const char* name;
    const char* format;
    const char* expected;
};

class FormatStringTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatStringTest, PrintsInt32ArgumentsAndPercent) {
    char message[256];
    // Filled with a visible character, so a missing terminator would show up in the comparison.
    std::memset(message, 'x', sizeof message);
    // Both numbers are passed in every case; formats without %ld simply leave them unread.
    Utils().FormatString(message, GetParam().format, int32_t{1}, int32_t{-6});
    EXPECT_STREQ(message, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatStringTest,
    testing::Values(FormatCase{"TwoNumbers", "Reverb, v%ld.%ld", "Reverb, v1.-6"},
                    FormatCase{"Percent", "100%% wet", "100% wet"},
                    FormatCase{"OtherConversions", "%d %s %l", "%d %s %l"},
                    FormatCase{"TrailingPercent", "tail %", "tail %"}, FormatCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatString, ReadsEachArgumentAsInt) {
    char message[256];
    // 2147483648 does not fit an int, so the lowest value is written as a subtraction.
    Utils().FormatString(message, "%ld %ld", int32_t{-2147483647 - 1}, int32_t{2147483647});
    EXPECT_STREQ(message, "-2147483648 2147483647");
}

TEST(FormatString, CutsAt255BytesAndTerminates) {
    // One byte past the message on each side is watched.
    char guarded[258];
    std::memset(guarded, '#', sizeof guarded);
    // The message takes guarded[1] to guarded[256], which leaves index 0 and index 257 as the
    // watched bytes.
    char* message = guarded + 1;
    const std::string longText(400, 'a');
    Utils().FormatString(message, longText.c_str());
    EXPECT_EQ(std::strlen(message), 255u);
    EXPECT_EQ(guarded[0], '#');
    EXPECT_EQ(guarded[257], '#');

    // A number that does not fit is cut too.
    const std::string nearlyFull(250, 'b');
    Utils().FormatString(message, (nearlyFull + "%ld").c_str(), int32_t{-1234567890});
    // 250 letters leave room for five more characters before the limit of 255, so -1234567890 is
    // cut to -1234.
    EXPECT_EQ(std::string(message), nearlyFull + "-1234");
    EXPECT_EQ(guarded[257], '#');
}

TEST(Utilities, CopyStringAndMaths) {
    char dest[16];
    std::memset(dest, 'x', sizeof dest);
    Utils().CopyString(dest, "Dry Out");
    EXPECT_STREQ(dest, "Dry Out");
    EXPECT_EQ(Utils().Ceil(44.1), 45.0);
    EXPECT_EQ(Utils().Ceil(-0.5), std::ceil(-0.5));
    // Compared without a tolerance: the results must equal those of the standard library exactly.
    EXPECT_EQ(Utils().Cos(0.31415926), std::cos(0.31415926));
    EXPECT_EQ(Utils().Sqrt(2.0), std::sqrt(2.0));
}

TEST(Utilities, HandleCallsReachTheCurrentHost) {
    qvhost::Host host;
    EXPECT_EQ(Utils().NewHandle(8), nullptr);  // no host is current
    {
        qvhost::Host::Scope scope(host);
        QvxMemHandle h = Utils().NewHandle(8);
        ASSERT_NE(h, nullptr);
        // Locking must give the same address as dereferencing the handle, so code may use either.
        EXPECT_EQ(Utils().LockHandle(h), *h);
        EXPECT_EQ(Utils().GetHandleSize(h), 8u);
        Utils().UnlockHandle(h);
        Utils().DisposeHandle(h);
    }
    // The call made before the scope reached no host, so only the one inside it is counted.
    EXPECT_EQ(host.Heap().NewHandleCalls(), 1u);
    EXPECT_EQ(host.Heap().LiveHandles(), 0u);
    EXPECT_TRUE(host.Heap().Faults().empty());
}

}  // namespace
