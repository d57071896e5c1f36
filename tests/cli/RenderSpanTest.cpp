// Which frames the program renders: the tail after the end, a part of the input, consecutive
// passes, and rendering a file over itself.
#include <algorithm>

#include "CliTestSupport.h"

namespace clitest {
namespace {

constexpr int kMono16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kStereo = 2;

std::vector<double> Frames(const Sound& sound, size_t first, size_t count) {
    const auto begin = sound.samples.begin() + static_cast<ptrdiff_t>(first * sound.channels);
    return {begin, begin + static_cast<ptrdiff_t>(count * sound.channels)};
}

class RenderSpan : public CliTest {
protected:
    void SetUp() override {
        burst_ = Burst(kMono16, kStereo, 1.0);
        WriteSound(PathOf("in.wav"), burst_);
    }
    Sound RenderedWith(const std::vector<std::string>& options) {
        Render(PathOf("in.wav"), PathOf("out.wav"), options);
        return ReadSound(PathOf("out.wav"));
    }
    Sound burst_;
};

TEST_F(RenderSpan, TailKeepsTheReverbAfterTheInputEnds) {
    const Sound plain = RenderedWith({});
    const Sound tailed = RenderedWith({"--tail", "0.5s"});
    ASSERT_EQ(plain.Frames(), burst_.Frames());
    ASSERT_EQ(tailed.Frames(), burst_.Frames() + 22050);
    EXPECT_NE(plain.samples, burst_.samples);  // the default sliders do reverberate
    EXPECT_EQ(Frames(tailed, 0, plain.Frames()), plain.samples);
    // The input is silent from 0.4 s on; what rings after its end is the reverb.
    const auto after = Frames(tailed, burst_.Frames(), 2000);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](double s) { return s != 0.0; }));
}

// At high quality a part is rendered from the start of the sound, so it is exactly that part
// of the whole, however the part is written.
TEST_F(RenderSpan, RangeIsThatPartOfTheWhole) {
    const Sound whole = RenderedWith({});
    for (const char* range : {"0.25:0.75", "0.25s:750ms", "11025f:33075f", "0:00.25..0:00.75"}) {
        const Sound part = RenderedWith({"--range", range});
        EXPECT_EQ(part.samples, Frames(whole, 11025, 22050)) << range;
    }
    EXPECT_EQ(RenderedWith({"--range", "0.5:"}).samples, Frames(whole, 22050, 22050));
    EXPECT_EQ(RenderedWith({"--range", ":2"}).samples, whole.samples);  // the end is clamped
}

// A clock time with one ':' reads as a range of seconds; the help and a warning say so.
TEST_F(RenderSpan, RangeThatLooksLikeAClockIsWarnedOf) {
    const RunResult help = Qvhost({"render", "--help"});
    EXPECT_NE(help.out.find("1:30..2:05.5"), std::string::npos) << help.out;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0:45", "--range 0:45 is 0 s to 45 s; for the clock time 0:45 write 0:45.. (from it) "
                 "or ..0:45 (up to it)"},
        {"0:30.5", "--range 0:30.5 is 0 s to 30.5 s"},
        {"0:00.5", "--range 0:00.5 is 0 s to 0.5 s"},
        {"0.25:0.75", ""},
        {"0s:45s", ""},
        {"0:5", ""},
        {"0:75", ""},
        {"0:00.25..0:00.75", ""},
    };
    for (const auto& [range, warning] : cases) {
        const RunResult run = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "-q",
                                      "--range", range});
        EXPECT_EQ(run.status, 0) << range << ": " << run.err;
        if (warning.empty()) {
            EXPECT_EQ(run.err, "") << range;
        } else {
            EXPECT_TRUE(run.err.starts_with("qvhost: warning: " + warning)) << run.err;
        }
    }
}

// The tail after a range's end rings out on silence, not on the input's next seconds.
TEST_F(RenderSpan, TailAfterARangeHearsSilence) {
    Sound silenced = burst_;
    std::fill(silenced.samples.begin() + 8820 * kStereo, silenced.samples.end(), 0.0);
    WriteSound(PathOf("silenced.wav"), silenced);
    Render(PathOf("silenced.wav"), PathOf("expected.wav"), {"--range", "0.1:0.2", "--tail", "0.3"});
    const Sound tailed = RenderedWith({"--range", "0.1:0.2", "--tail", "0.3"});
    ASSERT_EQ(tailed.Frames(), 4410u + 13230u);
    EXPECT_EQ(tailed.samples, ReadSound(PathOf("expected.wav")).samples);
}

TEST_F(RenderSpan, HighQualityPassesMatchOnePassBitForBit) {
    const Sound single = RenderedWith({"--tail", "0.3", "--set", "reverb-time=180"});
    for (const char* passes : {"0.1", "1000f", "0.37s"}) {
        const Sound split =
            RenderedWith({"--tail", "0.3", "--set", "reverb-time=180", "--passes", passes});
        EXPECT_EQ(split.samples, single.samples) << passes;
    }
}

// The feedback cache keeps states a second apart: shorter passes each run again from up to a
// second back, which is worth one warning.
TEST_F(RenderSpan, PassesShorterThanTheCacheSpacingWarnOnce) {
    const struct {
        std::vector<std::string> options;
        bool warns;
    } cases[] = {
        {{"--passes", "0.1"}, true},
        {{"--passes", "1000f", "--tail", "1"}, true},
        {{"--passes", "1"}, false},
        {{"--passes", "0.1", "--quality", "draft"}, false},
        {{"--passes", "0.1", "--range", "0.1:0.2"}, false},  // a single pass
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", kReverb, PathOf("in.wav"), PathOf("out.wav"),
                                         "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = Qvhost(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string warning =
            "qvhost: warning: --passes shorter than 1 s cannot continue from the effect's "
            "feedback cache";
        EXPECT_EQ(run.err.starts_with(warning), c.warns) << c.options[1] << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warns ? 1 : 0) << run.err;
    }
}

// Draft passes each start from a fresh state one Reverb Time early: the first pass is the
// single pass's beginning, the later ones only approximate it.
TEST_F(RenderSpan, DraftPassesRestartEachPass) {
    const Sound single = RenderedWith({"--quality", "draft"});
    const Sound split = RenderedWith({"--quality", "draft", "--passes", "0.25"});
    ASSERT_EQ(split.Frames(), single.Frames());
    EXPECT_EQ(Frames(split, 0, 11025), Frames(single, 0, 11025));
    EXPECT_NE(split.samples, single.samples);
}

TEST_F(RenderSpan, BlockSizeDoesNotChangeTheSound) {
    const Sound byDefault = RenderedWith({"--tail", "0.2"});
    EXPECT_EQ(RenderedWith({"--tail", "0.2", "--block", "333"}).samples, byDefault.samples);
}

TEST_F(RenderSpan, OutputMayBeTheInput) {
    const Sound expected = RenderedWith({"--tail", "0.1"});
    Render(PathOf("in.wav"), PathOf("in.wav"), {"--tail", "0.1"});
    EXPECT_EQ(ReadSound(PathOf("in.wav")).samples, expected.samples);
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

}  // namespace
}  // namespace clitest
