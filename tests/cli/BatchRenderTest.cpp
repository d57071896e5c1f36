// qvhost render IN... --out-dir DIR: every file as its own render would write it, on any
// number of threads; a failing file costs only itself.
#include "CliTestSupport.h"

namespace clitest {
namespace {

// Twelve inputs, mono and stereo in turn, from 0.3 s to 0.85 s long, so the jobs of one batch
// differ in both channels and length.
class BatchRender : public CliTest {
protected:
    void SetUp() override {
        for (int k = 0; k < 12; ++k) {
            Sound sound = Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1 + k % 2, 0.3 + 0.05 * k);
            inputs_.push_back(PathOf("in" + std::to_string(k) + ".wav"));
            WriteSound(inputs_.back(), sound);
        }
    }
    // Renders all twelve inputs into `outDir`, a name inside the test's folder. It only returns
    // the result, so each test checks the status it expects.
    RunResult Batch(const std::string& outDir, const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"render", kReverb};
        args.insert(args.end(), inputs_.begin(), inputs_.end());
        args.insert(args.end(), {"--out-dir", PathOf(outDir), "--set", "decay=20@0,70@0.4",
                                 "--tail", "0.2s"});
        args.insert(args.end(), extra.begin(), extra.end());
        return Qvhost(args);
    }
    std::vector<std::string> inputs_;
};

// Outputs are compared byte for byte, headers included, and each carries its input's file name
// inside the output folder. The single render is the reference for both batches, so a fault common
// to one and eight threads would show too.
TEST_F(BatchRender, AnyNumberOfThreadsWritesWhatSingleRendersWrite) {
    ASSERT_EQ(Batch("one", {"-j", "1"}).status, 0);
    const RunResult eight = Batch("eight", {"-j", "8"});
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_NE(eight.err.find("12 done, 0 skipped, 0 failed"), std::string::npos) << eight.err;
    for (size_t k = 0; k < inputs_.size(); ++k) {
        const std::string name = "/in" + std::to_string(k) + ".wav";
        // These settings must stay equal to those in Batch, or the bytes differ for a reason that
        // has nothing to do with threads. The same single.wav is overwritten on each pass.
        Render(inputs_[k], PathOf("single.wav"), {"--set", "decay=20@0,70@0.4", "--tail", "0.2s"});
        const std::string single = ReadBytes(PathOf("single.wav"));
        EXPECT_EQ(ReadBytes(PathOf("one") + name), single) << name;
        EXPECT_EQ(ReadBytes(PathOf("eight") + name), single) << name;
    }
}

// Replaces two of the twelve inputs: in5 becomes a readable sound with a channel count the effect
// refuses, in7 becomes text that cannot be read as sound at all.
TEST_F(BatchRender, AFailedFileLeavesNothingAndStopsNoOther) {
    WriteSound(PathOf("in5.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 0.3));
    WriteBytes(PathOf("in7.wav"), "not a sound");
    const RunResult run = Batch("out", {"-j", "3"});
    // Both are refused before the effect runs: 2, the worst status.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("in5.wav has 3 channels; this effect takes mono or stereo"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("in7.wav: failed: cannot read"), std::string::npos) << run.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("out"))) {
        written.push_back(entry.path().filename().string());
    }
    // Twelve inputs less the two refused. Every entry in the folder is counted, so a leftover
    // partial or temporary file would also break this.
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(std::count(written.begin(), written.end(), "in5.wav"), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), "in7.wav"), 0);
}

TEST_F(BatchRender, SkipExistingRendersOnlyWhatIsMissing) {
    ASSERT_EQ(Batch("out", {}).status, 0);
    const std::string kept = ReadBytes(PathOf("out/in3.wav"));
    std::filesystem::remove(PathOf("out/in4.wav"));
    // The marker is not a sound, so finding it unchanged shows that in3 was not rendered again.
    WriteBytes(PathOf("out/in3.wav"), "left alone");
    const RunResult run = Batch("out", {"--skip-existing"});
    ASSERT_EQ(run.status, 0) << run.err;
    // in4 alone is missing, so one file is rendered and the other eleven are skipped.
    EXPECT_NE(run.err.find("1 done, 11 skipped"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(PathOf("out/in3.wav")), "left alone");
    EXPECT_FALSE(ReadBytes(PathOf("out/in4.wav")).empty());
}

// A link in the folder can lead two outputs to one file, and a folder can stand at an
// output's name: neither is taken for a finished output.
TEST_F(BatchRender, OutputsThatAreNoFilesOfTheirOwnAreNotTakenForDone) {
    std::filesystem::create_directory(PathOf("out"));
    // The link's target is relative to its own folder: out/in0.wav leads to out/in1.wav, the very
    // name that the second input's output gets. That file does not exist yet, so the clash must be
    // found through a dangling link.
    std::filesystem::create_symlink("in1.wav", PathOf("out/in0.wav"));
    const RunResult shared = Qvhost({"render", kReverb, inputs_[0], inputs_[1], "--out-dir",
                                     PathOf("out")});
    EXPECT_EQ(shared.status, 2);
    EXPECT_NE(shared.err.find(inputs_[0] + " and " + inputs_[1] + " would both be written to " +
                              PathOf("out/in1.wav")),
              std::string::npos)
        << shared.err;
    // The clash is refused before anything is written, so the link still leads nowhere.
    EXPECT_FALSE(std::filesystem::exists(PathOf("out/in1.wav")));

    // With --skip-existing, a test for mere existence would count this folder as a finished
    // in2.wav.
    std::filesystem::create_directory(PathOf("out/in2.wav"));
    const RunResult folder = Qvhost({"render", kReverb, inputs_[2], "--out-dir", PathOf("out"),
                                     "--skip-existing"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("in2.wav: failed: cannot write " + PathOf("out/in2.wav") +
                              ": is a folder"),
              std::string::npos)
        << folder.err;
}

TEST_F(BatchRender, OptionsThatCannotMakeABatchAreRefused) {
    // In order: three paths without a folder to write to; -j for a single render; two inputs in
    // different folders with the same file name, in0.wav, which would meet in one output folder;
    // an ordinary file given as the output folder; and a negative thread count.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"render", kReverb, inputs_[0], inputs_[1], inputs_[2]}, "need --out-dir"},
        {{"render", kReverb, inputs_[0], PathOf("o.wav"), "-j", "2"}, "go with --out-dir"},
        {{"render", kReverb, inputs_[0], PathOf("sub/in0.wav"), "--out-dir", PathOf("x")},
         "would both be written"},
        {{"render", kReverb, inputs_[0], "--out-dir", inputs_[1]}, "--out-dir"},
        {{"render", kReverb, inputs_[0], "--out-dir", PathOf("x"), "-j", "-1"}, "-j"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = Qvhost(args);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace clitest
