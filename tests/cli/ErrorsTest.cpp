// Every way a command can fail: one line "qvhost: ...", exit status 2 for the user's or the
// files' mistakes and 1 for the effect's, and no output file touched or left half-written.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "CliTestSupport.h"

namespace clitest {
namespace {

// One command that must fail. FailsCleanly turns the file names in args into paths before running
// it, so cases can be written without knowing the test's folder.
struct ErrorCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;  // the test's files by name; OUT is an earlier output
    int status;
    const char* message;  // part of the line on stderr
};

// GoogleTest finds this through the argument's namespace, so it must stay beside ErrorCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderErrors : public CliTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each case gets a fresh folder with the same set of inputs and an earlier output. The command
// runs once, then its status, its message and the untouched state of the folder are checked.
TEST_P(RenderErrors, FailsCleanly) {
    const ErrorCase& c = GetParam();
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.5));
    WriteSound(PathOf("in3.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 0.5));
    WriteSound(PathOf("float.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0.5));
    WriteBytes(PathOf("text.wav"), "not a sound\n");
    // A header's rate is all that makes this one absurd.
    std::string fast = ReadBytes(PathOf("in.wav"));
    // In a WAV file whose format chunk comes first, bytes 24 to 27 hold the sample rate and 28 to
    // 31 the bytes per second, both little-endian, so this makes each 2147483647. The text has no
    // zero byte, which would end it early and shift the rest of the file.
    for (const size_t at : {24, 28}) fast.replace(at, 4, "\xff\xff\xff\x7f");
    WriteBytes(PathOf("fast.wav"), fast);
    WriteBytes(PathOf("out.wav"), "an earlier output\n");
    // Taken after the last input is written and before the command runs, so a temporary file left
    // behind shows up as an extra name.
    const std::vector<std::string> before = Files();
    // One case names in3.wav as both input and output, so its contents must be proved unchanged as
    // well.
    const std::string in3Bytes = ReadBytes(PathOf("in3.wav"));

    // missing.wav is listed though it is never created: it still has to become a path in the
    // test's folder, not one in the working directory. A case that needs another file must add it
    // here.
    const std::vector<std::string> files = {"in.wav",    "in3.wav",     "text.wav",
                                            "float.wav", "missing.wav", "fast.wav"};
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        const bool isFile = std::find(files.begin(), files.end(), a) != files.end();
        // Only whole arguments are replaced. Options, values and the paths of effects and fixtures
        // go through as they are.
        args.push_back(a == "OUT" ? PathOf("out.wav") : isFile ? PathOf(a) : a);
    }
    const RunResult run = Qvhost(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.err.starts_with("qvhost: ")) << run.err;
    // Exactly one newline: a second message, or a warning ahead of the error, fails the case.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Errors belong on stderr alone, so that a reader of stdout never takes one for data.
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(Files(), before);
    // The name list alone would miss an output that was truncated or rewritten under its old name.
    EXPECT_EQ(ReadBytes(PathOf("out.wav")), "an earlier output\n");
    EXPECT_EQ(ReadBytes(PathOf("in3.wav")), in3Bytes);
}

// Three files that each fail to load in a different way, as the messages expected of them below
// show.
const std::string kNotALibrary = std::string(QV_FIXTURES_DIR) + "/not-a-library.qvx";
const std::string kNoDataEntry = std::string(QV_FIXTURES_DIR) + "/no-data-entry.qvx";
const std::string kNoEntryPoint = std::string(QV_FIXTURES_DIR) + "/no-entry-point.qvx";

// Inputs last 0.5 s at 44100 Hz, or 22050 frames, and the expected numbers follow from that.
// 22050f is 0.5 s, so a keyframe at 0.4 s comes before it. A tail of 14h ends at frame 2222640000
// + 22050, past 2^31 - 1. The AIFF case stays below that frame limit, with 882022050 frames, but
// at 8 bytes each they take about 7 GB, so the format's own size limit is what refuses it. Every
// case expects status 2.
INSTANTIATE_TEST_SUITE_P(
    Cli, RenderErrors,
    ::testing::Values(
        ErrorCase{"missing_input", {"render", kReverb, "missing.wav", "OUT"}, 2, "cannot read"},
        ErrorCase{"input_not_a_sound", {"render", kReverb, "text.wav", "OUT"}, 2, "cannot read"},
        ErrorCase{"unknown_slider",
                  {"render", kReverb, "in.wav", "OUT", "--set", "size=3"},
                  2,
                  "unknown slider 'size'"},
        ErrorCase{"value_out_of_range",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=100.5"},
                  2,
                  "decay 100.5 is out of range (0 to 100)"},
        ErrorCase{"value_out_of_range_by_a_hair",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=100.0000001"},
                  2,
                  "decay 100.0000001 is out of range (0 to 100)"},
        ErrorCase{"keyframe_out_of_range",
                  {"render", kReverb, "in.wav", "OUT", "--set", "wet-out=0@0,401@1"},
                  2,
                  "wet-out 401 is out of range (0 to 400)"},
        ErrorCase{"keyframe_without_time",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=10@0,20"},
                  2,
                  "VALUE@TIME"},
        ErrorCase{"keyframes_at_one_time",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=10@1,20@1000ms"},
                  2,
                  "two keyframes"},
        ErrorCase{"keyframes_out_of_order",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=20@1,30@0,40@2"},
                  2,
                  "decay: keyframe 2 (at 0 s) comes before keyframe 1 (at 1 s); give them in time "
                  "order"},
        ErrorCase{"keyframes_out_of_order_in_frames",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=10@0,90@22050f,20@0.4"},
                  2,
                  "keyframe 3 (at 0.4 s) comes before keyframe 2 (at 0.5 s)"},
        ErrorCase{"value_not_a_number",
                  {"render", kReverb, "in.wav", "OUT", "--set", "decay=lots"},
                  2,
                  "no number"},
        ErrorCase{"not_a_library",
                  {"render", kNotALibrary, "in.wav", "OUT"},
                  2,
                  "not a loadable library"},
        ErrorCase{"no_data_entry",
                  {"render", kNoDataEntry, "in.wav", "OUT"},
                  2,
                  "PluginDataEntryFunction"},
        ErrorCase{
            "no_entry_point", {"render", kNoEntryPoint, "in.wav", "OUT"}, 2, "no entry point"},
        ErrorCase{"block_zero", {"render", kReverb, "in.wav", "OUT", "--block", "0"}, 2, "--block"},
        ErrorCase{"unknown_quality",
                  {"render", kReverb, "in.wav", "OUT", "--quality", "best"},
                  2,
                  "--quality"},
        ErrorCase{"empty_range",
                  {"render", kReverb, "in.wav", "OUT", "--range", "0.3:0.2"},
                  2,
                  "--range is empty"},
        ErrorCase{"range_after_end",
                  {"render", kReverb, "in.wav", "OUT", "--range", "2s:"},
                  2,
                  "--range starts at 0:02 (frame 88200), after the input's end at 0:00.5 (frame "
                  "22050)"},
        ErrorCase{"beyond_the_last_frame",
                  {"render", kReverb, "in.wav", "OUT", "--tail", "14h"},
                  2,
                  "would end at 14:00:00.5 (frame 2222662050), beyond the last frame a pass can "
                  "address, 13:31:35.774 (frame 2147483647)"},
        ErrorCase{"bad_time", {"render", kReverb, "in.wav", "OUT", "--tail", "1mn"}, 2, "no time"},
        ErrorCase{"clock_range_needs_dots",
                  {"render", kReverb, "in.wav", "OUT", "--range", "0:00.1:0:00.2"},
                  2,
                  "START..END"},
        ErrorCase{
            "unknown_type", {"render", kReverb, "in.wav", "OUT", "--type", "pcm12"}, 2, "--type"},
        ErrorCase{"float_in_flac",
                  {"render", kReverb, "float.wav", "OUT", "--format", "flac"},
                  2,
                  "cannot write 32 bit float"},
        ErrorCase{"unknown_option", {"render", kReverb, "in.wav", "OUT", "--loud"}, 2, "--loud"},
        ErrorCase{"bad_option_points_at_its_help",
                  {"render", kReverb, "in.wav", "OUT", "--block", "x"},
                  2,
                  "(see qvhost render --help)"},
        ErrorCase{"input_is_a_folder",
                  {"render", kReverb, QV_EFFECTS_DIR, "OUT"},
                  2,
                  ": is a folder"},
        ErrorCase{"plugin_is_a_folder", {"info", QV_EFFECTS_DIR}, 2, "is a folder; qvhost scan"},
        ErrorCase{"missing_argument", {"render", kReverb, "in.wav"}, 2, "output"},
        ErrorCase{"info_not_a_library", {"info", kNotALibrary}, 2, "not a loadable library"},
        ErrorCase{"scan_missing", {"scan", "missing.wav"}, 2, "no such file"},
        ErrorCase{"three_channels",
                  {"render", kReverb, "in3.wav", "OUT"},
                  2,
                  "in3.wav has 3 channels; this effect takes mono or stereo"},
        ErrorCase{"three_channels_in_place",
                  {"render", kReverb, "in3.wav", "in3.wav"},
                  2,
                  "has 3 channels"},
        ErrorCase{"too_long_for_aiff",
                  {"render", kReverb, "in.wav", "OUT", "--format", "aiff", "--type", "double",
                   "--tail", "20000s"},
                  2,
                  "AIFF (Apple/SGI) holds at most 4 GiB"},
        ErrorCase{"absurd_rate",
                  {"render", kReverb, "fast.wav", "OUT"},
                  2,
                  "fast.wav has a rate of 2147483647 Hz; qvhost renders at most 768000 Hz"}),
    [](const auto& info) { return std::string(info.param.name); });

// libsndfile reads what a cut-short file holds and says nothing of the rest.
TEST_F(CliTest, InputCutShortIsRenderedWithAWarning) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0.5));
    // Keeps the 44 header bytes and 4410 stereo frames of 4 bytes each. The header is not changed,
    // so it still promises all 22050 frames.
    WriteBytes(PathOf("in.wav"), ReadBytes(PathOf("in.wav")).substr(0, 44 + 4410 * 4));
    const RunResult run = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole of stderr is compared: the warning must appear in spite of -q, and nothing else
    // may.
    EXPECT_EQ(run.err, "qvhost: warning: " + PathOf("in.wav") +
                           " is cut short: its header promises 22050 frames, it holds 4410\n");
    // The output is as long as what the input really held, not padded to the promised length.
    EXPECT_EQ(ReadSound(PathOf("out.wav")).Frames(), 4410u);
}

// Signals are caught before any file is opened: a render waiting for a FIFO with no writer
// ends as interrupted, not as a file it could not read.
TEST_F(CliTest, ASignalWhileWaitingForTheInputEndsAsInterrupted) {
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here, so the program stays in its open call.
    ASSERT_EQ(mkfifo(PathOf("in.wav").c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = StartQvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav")});
        // Gives the program time to start, set up its signal handling and reach the FIFO. A signal
        // that came sooner would meet the default action.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, signal);
        // WaitFor reports a process killed by an uncaught SIGTERM as 143 and by SIGHUP as 129, so
        // 130 for those two can only be the program's own exit status.
        EXPECT_EQ(WaitFor(pid), 130) << signal;
    }
    // Only the FIFO remains: none of the three interrupted runs left an output or a temporary
    // file.
    EXPECT_EQ(Files(), std::vector<std::string>{"in.wav"});
}

// A FLAC header's length is believed by libsndfile, which fails past the cut: the frames that
// can be decoded are found first and rendered, from a file or a pipe.
TEST_F(CliTest, FlacCutShortIsRenderedAsFarAsItGoes) {
    WriteSound(PathOf("in.flac"), Burst(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 2.0));
    const std::string whole = ReadBytes(PathOf("in.flac"));
    // Half the bytes is not half the frames, since the burst falls silent after 0.4 s and silence
    // packs far tighter than the tone.
    WriteBytes(PathOf("in.flac"), whole.substr(0, whole.size() / 2));
    // The first pass names the file, the second reads it from standard input. The redirection is
    // in the command both times, so one script serves both.
    for (const std::string& from : {PathOf("in.flac"), std::string("-")}) {
        const RunResult run =
            Shell(QvhostProgram() + " render " + kReverb + " " + from + " " + PathOf("out.wav") +
                  " -q < " + PathOf("in.flac"));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string promise = " is cut short: its header promises 88200 frames, it holds ";
        // Must be fatal: the count below is read from just behind this phrase, and without it the
        // position would be meaningless.
        ASSERT_NE(run.err.find(promise), std::string::npos) << run.err;
        // stoul stops at the first character that is no digit, so whatever follows the number does
        // no harm.
        const size_t holds = std::stoul(run.err.substr(run.err.find(promise) + promise.size()));
        // How many frames survive depends on where the encoder's blocks end, so the count is only
        // bounded here: more than none, fewer than the 88200 of 2 s. The output must then hold
        // exactly the number the warning gave.
        EXPECT_GT(holds, 0u) << from;
        EXPECT_LT(holds, 88200u) << from;
        EXPECT_EQ(ReadSound(PathOf("out.wav")).Frames(), holds) << from;
    }
}

}  // namespace
}  // namespace clitest
