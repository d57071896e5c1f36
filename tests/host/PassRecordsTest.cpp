// The records of a render pass as the host protocol fills them, without an effect: set-up,
// the output start of each kind of block, the run start's clamp and the slider ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include <quorvane/qvx.h>
#include <qvhost/Host.h>
#include <qvhost/PassRecords.h>

namespace {

using qvhost::PassRecords;

// A pass requested over [100, 1000) of stereo float frames at 48 kHz.
constexpr int32_t kStart = 100;
constexpr int32_t kEnd = 1000;
const qvhost::SoundFormat kSound =
    qvhost::MakeSoundFormat(qvhost::SampleType::Float32, 48000.0, 2, 5000);

void ExpectFormat(const QvxSoundBuffer& buffer) {
    EXPECT_EQ(buffer.rate, kSound.rate);
    EXPECT_EQ(buffer.channels, kSound.channels);
    EXPECT_EQ(buffer.format, kSound.format);
    EXPECT_EQ(buffer.bytesPerSample, kSound.bytesPerSample);
}

TEST(PassRecords, SetupCarriesTheRequestedSpanAndNoData) {
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    int dummy = 0;
    in.sourceSound.data = &dummy;
    out.destSound.data = &dummy;
    PassRecords(kSound, kStart, kEnd).FillSetup(in, out);
    EXPECT_EQ(in.startSample, kStart);
    EXPECT_EQ(in.durationSamples, kEnd - kStart);
    EXPECT_EQ(out.startSample, kStart);
    EXPECT_EQ(out.durationSamples, kEnd - kStart);
    for (const QvxSoundBuffer* buffer : {&in.sourceSound, &out.destSound}) {
        ExpectFormat(*buffer);
        EXPECT_EQ(buffer->sampleCount, 0);
        EXPECT_EQ(buffer->data, nullptr);
    }
}

// The output span is the block's frames at or after S and always ends where the block ends.
TEST(PassRecords, BlockOutputSpanIsItsFramesFromTheRequestedStart) {
    struct Case {
        const char* what;
        int32_t b0, b1;
        int32_t outStart;
    };
    const Case cases[] = {
        {"a lead-in block before frame 0", -300, -44, -44},
        {"a block wholly before S", 40, 60, 60},
        {"a block ending at S", 80, kStart, kStart},
        {"a block across S", 90, 110, kStart},
        {"a block starting at S", kStart, 228, kStart},
        {"a block after S", 500, 628, 500},
        {"the last, short block", 996, kEnd, 996},
        {"a block of no frames", 300, 300, 300},
    };
    const PassRecords records(kSound, kStart, kEnd);
    std::array<float, 4> input{};
    std::array<float, 4> output{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvxHostInRecord in{};
        QvxHostOutRecord out{};
        QvxParamDef entries[QVX_PARAM_LIST_LENGTH] = {};
        QvxParamDef* list[QVX_PARAM_LIST_LENGTH];
        for (int i = 0; i < QVX_PARAM_LIST_LENGTH; ++i) list[i] = &entries[i];
        const int32_t outStart =
            records.FillBlock({c.b0, c.b1, input.data(), output.data()}, {}, in, out, list);
        EXPECT_EQ(outStart, c.outStart);
        EXPECT_EQ(records.OutputStart(c.b0, c.b1), c.outStart);
        EXPECT_EQ(in.startSample, c.b0);
        EXPECT_EQ(in.durationSamples, c.b1 - c.b0);
        EXPECT_EQ(in.sourceSound.sampleCount, c.b1 - c.b0);
        EXPECT_EQ(in.sourceSound.data, input.data());
        ExpectFormat(in.sourceSound);
        EXPECT_EQ(out.startSample, c.outStart);
        EXPECT_EQ(out.durationSamples, c.b1 - c.outStart);
        EXPECT_EQ(out.destSound.sampleCount, c.b1 - c.outStart);
        EXPECT_EQ(out.destSound.data, output.data());
        ExpectFormat(out.destSound);
    }
}

// The pass always ends at E: an answered start past it runs nothing, one before frame 0 runs
// on silence.
TEST(PassRecords, RunStartIsTheAnsweredStartAtMostTheEnd) {
    const PassRecords records(kSound, kStart, kEnd);
    EXPECT_EQ(records.RunStart(-4410), -4410);
    EXPECT_EQ(records.RunStart(kStart), kStart);
    EXPECT_EQ(records.RunStart(640), 640);
    EXPECT_EQ(records.RunStart(kEnd), kEnd);
    EXPECT_EQ(records.RunStart(kEnd + 1), kEnd);
    EXPECT_EQ(records.RunStart(INT32_MAX), kEnd);
}

// Each slider's start value goes to its own entry and its end value 7 further on; entries of
// sliders not given, and the host's own (0 and 7), stay as they are.
TEST(PassRecords, BlockLoadsOnlyTheGivenSlidersAtBothEnds) {
    QvxParamDef entries[QVX_PARAM_LIST_LENGTH] = {};
    QvxParamDef* list[QVX_PARAM_LIST_LENGTH];
    for (int i = 0; i < QVX_PARAM_LIST_LENGTH; ++i) {
        entries[i].value = -1.0;
        list[i] = &entries[i];
    }
    const std::array<int32_t, 2> positions{2, 6};
    const std::array<double, 2> atBegin{10.0, 60.0};
    const std::array<double, 2> atEnd{12.5, 0.25};
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    PassRecords(kSound, kStart, kEnd)
        .FillBlock({kStart, kStart + 64, nullptr, nullptr}, {positions, atBegin, atEnd}, in, out,
                   list);
    std::array<double, QVX_PARAM_LIST_LENGTH> expected;
    expected.fill(-1.0);
    expected[2] = 10.0;
    expected[2 + QVX_PARAM_END_OFFSET] = 12.5;
    expected[6] = 60.0;
    expected[6 + QVX_PARAM_END_OFFSET] = 0.25;
    for (int i = 0; i < QVX_PARAM_LIST_LENGTH; ++i) {
        EXPECT_EQ(entries[i].value, expected[static_cast<size_t>(i)]) << "entry " << i;
    }
}

TEST(AbiVersion, CompatibleOnlyWithinAMajorAndUpToTheHostsMinor) {
    struct Case {
        uint32_t effectMajor, effectMinor, hostMajor, hostMinor;
        bool compatible;
    };
    const Case cases[] = {
        {1, 0, 1, 0, true},   // the same version
        {1, 0, 1, 3, true},   // an older effect in a newer host of the same major
        {1, 2, 1, 2, true},
        {1, 3, 1, 2, false},  // the effect may use what the host lacks
        {1, 0, 2, 0, false},  // a major apart either way
        {2, 0, 1, 9, false},
        {0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QvxAbiIsCompatible(c.effectMajor, c.effectMinor, c.hostMajor, c.hostMinor) != 0,
                  c.compatible)
            << "effect " << c.effectMajor << "." << c.effectMinor << ", host " << c.hostMajor
            << "." << c.hostMinor;
    }
    EXPECT_TRUE(QvxAbiIsCompatible(QVX_ABI_VERSION_MAJOR, QVX_ABI_VERSION_MINOR,
                                   QVX_ABI_VERSION_MAJOR, QVX_ABI_VERSION_MINOR));
}

TEST(AbiVersion, HostLibraryNamesTheHeadersVersion) {
    EXPECT_EQ(std::string(qvhost::AbiVersion()),
              std::to_string(QVX_ABI_VERSION_MAJOR) + "." + std::to_string(QVX_ABI_VERSION_MINOR));
}

}  // namespace
