// What each container can hold, decided before anything is rendered: a 4.38 GB render must not
// become a WAV whose sizes wrapped past 2^32.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "toolbox/CliError.h"
#include "OutputFormat.h"
#include "toolbox/TimeAmount.h"

namespace {

// The shift is done in 64 bits, since shifting a 32-bit 1 by 32 is undefined.
constexpr int64_t kFourGiB = int64_t{1} << 32;

// One render to be stored: its size is frames times channels times bytes per sample, and
// `expected` is the libsndfile format that must come back.
struct LimitCase {
    const char* name;
    int format;
    int channels;
    int64_t frames;
    int expected;  // 0: refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase; without it a failing case is printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class OutputLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(OutputLimits, FitsOrRefuses) {
    const LimitCase& c = GetParam();
    if (c.expected != 0) {
        const int format = qvcli::FitOutputFormat(c.format, c.channels, 44100, c.frames, "out");
        EXPECT_EQ(format, c.expected);
        SF_INFO info{};
        info.format = format;
        info.channels = c.channels;
        info.samplerate = 44100;
        EXPECT_TRUE(sf_format_check(&info));  // libsndfile can write what was chosen
        return;
    }
    try {
        qvcli::FitOutputFormat(c.format, c.channels, 44100, c.frames, "out");
        ADD_FAILURE() << "not refused";
    } catch (const qvcli::CliError& e) {
        EXPECT_EQ(e.ExitStatus(), qvcli::kExitUsage);
        EXPECT_NE(std::string(e.what()).find("holds at most 4 GiB"), std::string::npos) << e.what();
    }
}

constexpr int kWavDouble = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
constexpr int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

// The edge leaves 4096 of the 2^32 bytes for what is not samples: 268435200 frames of stereo
// doubles, 16 bytes each, still fit a WAV, and a 16-bit mono AIFF is refused one frame past
// 2147481600. The lambda makes the case names into test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Containers, OutputLimits,
    testing::Values(
        // The render: 6200 s of stereo doubles.
        LimitCase{"wav_beyond_4GiB_is_rf64", kWavDouble, 2, 273420000,
                  SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        LimitCase{"wav_within_stays_wav", kWavDouble, 2, 1000000, kWavDouble},
        LimitCase{"wav_at_the_edge_stays_wav", kWavDouble, 2, (kFourGiB - 4096) / 16, kWavDouble},
        LimitCase{"aiff_within", kAiff16, 1, (kFourGiB - 4096) / 2, kAiff16},
        LimitCase{"aiff_beyond_is_refused", kAiff16, 1, (kFourGiB - 4096) / 2 + 1, 0},
        LimitCase{"au_beyond_is_refused", SF_FORMAT_AU | SF_FORMAT_FLOAT, 2, kFourGiB / 8, 0},
        LimitCase{"flac_holds_any_render", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 2147483647,
                  SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        LimitCase{"w64_holds_any_render", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2, 2147483647,
                  SF_FORMAT_W64 | SF_FORMAT_DOUBLE}),
    [](const auto& info) { return std::string(info.param.name); });

// 1200000000 frames of 4 bytes are 4.80 GB and last 27210.884 s, which is 7:33:30.884; the limit
// is (2^32 - 4096) / 4 = 1073740800 frames.
TEST(OutputLimits, RefusalIsInTheUsersUnits) {
    try {
        qvcli::FitOutputFormat(kAiff16, 2, 44100, 1200000000, "big.aiff");
        ADD_FAILURE() << "not refused";
    } catch (const qvcli::CliError& e) {
        EXPECT_STREQ(e.what(),
                     "big.aiff would hold 4.80 GB of samples (7:33:30.884); AIFF (Apple/SGI) "
                     "holds at most 4 GiB, 6:45:47.864 (1073740800 frames) of these: render less, "
                     "or write WAV (as RF64) or FLAC");
    }
}

// The time is rounded before it is split into hours and minutes: 3599.9996 becomes 3600 and reads
// 1:00:00, not 59:60. Trailing zeros are dropped.
TEST(FormatClock, ShowsHoursOnlyWhenThereAreAny) {
    EXPECT_EQ(qvcli::FormatClock(45907.5), "12:45:07.5");
    EXPECT_EQ(qvcli::FormatClock(185.0), "3:05");
    EXPECT_EQ(qvcli::FormatClock(0.25), "0:00.25");
    EXPECT_EQ(qvcli::FormatClock(3599.9996), "1:00:00");
}

}  // namespace
