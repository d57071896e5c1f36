// Every sample type and container through the program, mono and stereo. With Dry Out 100 and
// Wet Out 0 the effect passes the input on, so each output sample is known exactly: integer
// kernels rescale to full scale 2^n - 1 with halves rounded up, float is passed as it is.
#include <cmath>

#include "CliTestSupport.h"

namespace clitest {
namespace {

const std::vector<std::string> kDryOnly = {"--set", "dry-out=100", "--set", "wet-out=0"};

// What a dry-only pass makes of an input sample.
double DryOnly(double x, int effectBits) {
    if (effectBits == 0) return x;
    const double top = std::ldexp(1.0, effectBits - 1);
    const double w = std::fmin(1.0, std::fmax(-1.0, x)) * (top - 1.0);
    return std::floor(w + 0.5) / top;
}

struct FormatCase {
    const char* name;
    int format;
    int channels;
    int signalBits;  // resolution of the test signal
    int effectBits;  // 16 or 8 for the integer kernels, 0 when the samples travel as float
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormats : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RenderFormats, KeepsTypeAndContainerAndConvertsExactly) {
    const FormatCase& c = GetParam();
    Sound in{c.format, c.channels, 44100, FullRangeSignal(c.signalBits, c.channels, 6000)};
    if (c.effectBits == 0 && (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        in.samples.insert(in.samples.end(), {1.5, -2.0});  // float keeps what is beyond full scale
    }
    const std::string name = std::string("in.") + (c.format & SF_FORMAT_FLAC ? "flac" : "snd");
    WriteSound(PathOf(name), in);
    Render(PathOf(name), PathOf("out"), kDryOnly);

    const Sound out = ReadSound(PathOf("out"));
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.channels, c.channels);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    for (size_t i = 0; i < in.samples.size(); ++i) {
        ASSERT_EQ(out.samples[i], DryOnly(in.samples[i], c.effectBits)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RenderFormats,
    ::testing::Values(FormatCase{"wav_u8_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8, 8},
                      FormatCase{"wav_16_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, 16},
                      FormatCase{"wav_16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 16, 16},
                      FormatCase{"wav_24_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 24, 0},
                      FormatCase{"wav_float_mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 24, 0},
                      FormatCase{"aiff_s8_stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, 8, 8},
                      FormatCase{"aiff_16_mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 16, 16},
                      FormatCase{"flac_16_stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16, 16},
                      FormatCase{"flac_24_mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 24, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 8-bit WAV holds unsigned bytes: the effect must see byte - 128, and write its result + 128.
TEST_F(CliTest, EightBitWavBytesAreOffsetExactly) {
    Sound in{SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, {}};
    for (int byte = 0; byte < 256; ++byte) in.samples.push_back((byte - 128) / 128.0);
    WriteSound(PathOf("in.wav"), in);
    Render(PathOf("in.wav"), PathOf("out.wav"), kDryOnly);

    SF_INFO info{};
    SNDFILE* file = sf_open(PathOf("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes(256);
    ASSERT_EQ(sf_read_raw(file, bytes.data(), 256), 256);
    sf_close(file);
    for (int byte = 0; byte < 256; ++byte) {
        const int expected = static_cast<int>(std::floor((byte - 128) / 128.0 * 127.0 + 0.5)) + 128;
        ASSERT_EQ(bytes[static_cast<size_t>(byte)], expected) << "input byte " << byte;
    }
}

struct ConversionCase {
    const char* name;
    int inputFormat;
    const char* outputName;
    std::vector<std::string> options;
    int expectedFormat;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class OutputConversion : public CliTest, public ::testing::WithParamInterface<ConversionCase> {};

// The effect works in the input's type; --type, --format and the output's extension decide the
// file. Every case here widens or keeps the resolution, so the samples survive exactly.
TEST_P(OutputConversion, WritesTheChosenFormat) {
    const ConversionCase& c = GetParam();
    const int inputBits = (c.inputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 8;
    const Sound in{c.inputFormat, 1, 44100, FullRangeSignal(inputBits, 1, 3000)};
    WriteSound(PathOf("in.snd"), in);
    std::vector<std::string> options = kDryOnly;
    options.insert(options.end(), c.options.begin(), c.options.end());
    Render(PathOf("in.snd"), PathOf(c.outputName), options);

    const Sound out = ReadSound(PathOf(c.outputName));
    EXPECT_EQ(out.format, c.expectedFormat);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    for (size_t i = 0; i < in.samples.size(); ++i) {
        ASSERT_EQ(out.samples[i], DryOnly(in.samples[i], inputBits)) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OutputConversion,
                         ::testing::Values(ConversionCase{"format_option",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          "out.snd",
                                                          {"--format", "flac"},
                                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           ConversionCase{"extension",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          "out.aiff",
                                                          {},
                                                          SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                           ConversionCase{"type_option",
                                                          SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                                          "out.snd",
                                                          {"--type", "pcm24"},
                                                          SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                                           ConversionCase{"to_float",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          "out.wav",
                                                          {"--type", "float"},
                                                          SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                           ConversionCase{"unsigned_to_signed_bytes",
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                                                          "out.aif",
                                                          {},
                                                          SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
                                           ConversionCase{"signed_to_unsigned_bytes",
                                                          SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,
                                                          "out.snd",
                                                          {"--format", "WAV"},
                                                          SF_FORMAT_WAV | SF_FORMAT_PCM_U8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing to render still makes a file each container's readers accept. libsndfile cannot read
// back a FLAC stream without frames, so that one is checked against the stream's layout: the
// "fLaC" mark, then a STREAMINFO block (type 0, 34 bytes) that counts no samples.
TEST_F(CliTest, EmptyRenderWritesAValidFileOfEachContainer) {
    WriteSound(PathOf("empty.wav"), Sound{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {}});
    for (const char* name : {"out.wav", "out.aiff"}) {
        Render(PathOf("empty.wav"), PathOf(name));
        const Sound out = ReadSound(PathOf(name));
        EXPECT_EQ(out.channels, 2) << name;
        EXPECT_EQ(out.Frames(), 0u) << name;
    }
    Render(PathOf("empty.wav"), PathOf("out.flac"));
    const std::string flac = ReadBytes(PathOf("out.flac"));
    ASSERT_GE(flac.size(), 42u);
    EXPECT_EQ(flac.substr(0, 4), "fLaC");
    EXPECT_EQ(flac[4] & 0x7f, 0);
    EXPECT_EQ(flac.substr(5, 3), std::string("\0\0\x22", 3));
    // STREAMINFO bytes 13 to 17: the low 4 bits of byte 13 and bytes 14 to 17 count the samples.
    EXPECT_EQ(flac[8 + 13] & 0x0f, 0);
    EXPECT_EQ(flac.substr(8 + 14, 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace clitest
