// The command line as users of other audio tools type it: --version, any case, the last of a
// repeated option, a suggestion for a slip of the keyboard, and a summary that reads right.
#include <ReverbKernelPath.h>
#include <ReverbVersion.h>

#include "CliTestSupport.h"

namespace clitest {
namespace {

// The kernel path is the one the effect's dispatch takes here, within this build's cap.
TEST_F(CliTest, VersionNamesProgramHostLibraryAbiAndKernelPath) {
    const RunResult run = Qvhost({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string("qvhost " REVERB_VERSION_TEXT " (host library " REVERB_VERSION_TEXT
                                   ", effect ABI 1.0, QV Param Utils Suite 3, kernel path ") +
                           reverb_kernel_path::Name(reverb_kernel_path::BestOnThisProcessor()) +
                           ")\n");
}

// Words in any case and repeated options, against the same render typed plainly.
TEST_F(CliTest, OptionsInAnyCaseAndTheLastOfARepeatWins) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.3));
    Render(PathOf("in.wav"), PathOf("plain.flac"),
           {"--quality", "draft", "--type", "pcm24", "--block", "333", "--set", "decay=50"});
    Render(PathOf("in.wav"), PathOf("typed.snd"),
           {"--quality", "high", "--quality", "DRAFT", "--format", "FLAC", "--type", "Pcm24",
            "--block", "50", "--block", "333", "--set", "decay=50", "--effect", "REVERB"});
    const Sound plain = ReadSound(PathOf("plain.flac"));
    const Sound typed = ReadSound(PathOf("typed.snd"));
    EXPECT_EQ(typed.format, plain.format);
    EXPECT_EQ(typed.samples, plain.samples);
}

TEST_F(CliTest, SlipsOfTheKeyboardGetASuggestion) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.1));
    const struct {
        std::vector<std::string> args;
        const char* suggestion;
    } cases[] = {
        {{"rendr", kReverb, PathOf("in.wav"), PathOf("out.wav")},
         "`rendr`: did you mean `render`?"},
        {{"Scna", QV_EFFECTS_DIR}, "did you mean `scan`?"},
        {{"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "--qualty", "high"},
         "`--qualty`: did you mean `--quality`?"},
        {{"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "--tial=1"},
         "did you mean `--tail`?"},
        {{"info", kReverb, "--jsno"}, "did you mean `--json`?"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qvhost(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.suggestion), std::string::npos) << run.err;
    }
    const RunResult far = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "--x"});
    EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

TEST_F(CliTest, SummaryOfATinyRender) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.1));
    const RunResult run =
        Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "--range", ":1f"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with(PathOf("out.wav") + ": 1 frame, 2.26757e-05 s of sound, "))
        << run.err;
    EXPECT_EQ(run.err.find("real time"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace clitest
