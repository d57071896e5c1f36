// qvhost ir end to end: the measures as JSON and as a table, the response as a sound file, the
// pictures, the sweep, stereo and mono, responses read from files, and what it refuses.
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "CliTestSupport.h"
#include "toolbox/TimeAmount.h"

namespace clitest {
namespace {

// Runs `qvhost ir` and judges it from outside, by its exit status, its output and error text and
// the files it leaves. The helpers build on one another: IrJson puts the effect library in front
// of the arguments and hands them to FileJson, which adds the subcommand and `--json` and parses
// what comes back. Ir keeps the plain text instead, so the table and the refusals are checked
// through it or through Qvhost directly. The fixture adds no fields of its own, so order matters
// only inside a test, where a response file must be written before a later run reads it.
class IrCommand : public CliTest {
protected:
    // Takes its arguments by value, as the two JSON helpers do, so the insertion leaves the
    // caller's list untouched and a test can pass the same list to several runs.
    RunResult Ir(std::vector<std::string> args) const {
        args.insert(args.begin(), {"ir", kReverb});
        return Qvhost(args);
    }
    nlohmann::json IrJson(std::vector<std::string> args) const {
        args.insert(args.begin(), kReverb);
        return FileJson(args);
    }
    // `qvhost ir` of a response file, or of whatever `args` start with.
    nlohmann::json FileJson(std::vector<std::string> args) const {
        args.insert(args.begin(), "ir");
        // Goes last, after the file or effect and its options, so `args` may hold any number of
        // options.
        args.push_back("--json");
        const RunResult run = Qvhost(args);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed run the parse still happens, and throws if the output is
        // not JSON; the error text has been reported by then.
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
};

// A PNG of the picture size, with more than one colour in it.
void ExpectPicture(const std::string& path) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a missing or unreadable file through the surface's status, not a null pointer.
    // The ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << path;
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 800);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::set<uint32_t> colours;
    for (int row = 0; row < 800; row += 7) {
        // The stride counts bytes and may include padding, so the row offset is added to the byte
        // pointer before the cast to 32-bit pixels.
        const auto* pixels = reinterpret_cast<const uint32_t*>(data + row * stride);
        // Every seventh pixel of every seventh row is enough: 115 rows of 172 pixels, 19780
        // samples. A blank or nearly blank picture yields a handful of colours and fails the limit
        // of 50.
        for (int column = 0; column < 1200; column += 7) colours.insert(pixels[column]);
    }
    EXPECT_GT(colours.size(), 50u) << path;
    cairo_surface_destroy(image);
}

// The keys a band's JSON object must have. The test looks for the key alone, so a measure that is
// null passes while one left out fails.
const std::vector<std::string> kBandFields = {
    "band",   "centre_hz", "lower_hz", "upper_hz",     "edt_s",
    "edt_r",  "t20_s",     "t20_r",    "t30_s",        "t30_r",
    "c50_db", "c80_db",    "onset_s",  "truncation_s", "noise_floor_db"};

TEST_F(IrCommand, MeasuresTheDefaultSlidersInJsonWithEveryFieldAndWritesAllFiles) {
    const nlohmann::json j = IrJson({"--png", PathOf("ir.png"), "--svg", PathOf("ir.svg"), "--wav",
                                     PathOf("ir.wav"), "--length", "1.5"});
    EXPECT_EQ(j.at("rate"), 48000);
    EXPECT_EQ(j.at("channels"), 2);  // what a listener hears
    EXPECT_EQ(j.at("quality"), "high");
    EXPECT_EQ(j.at("length_s"), 1.5);
    // Broadband at index 0, then seven octave bands up to 8 kHz. The tests index by this order: 3
    // is 500 Hz and 4 is 1 kHz. ASSERT, because the lines below index into the array.
    ASSERT_EQ(j.at("bands").size(), 8u);
    EXPECT_EQ(j["bands"][0]["band"], "broadband");
    EXPECT_EQ(j["bands"][7]["band"], "8 kHz");
    for (const auto& band : j["bands"]) {
        for (const std::string& field : kBandFields) EXPECT_TRUE(band.contains(field)) << field;
    }
    // The default sliders ring for well over a second: T30 is measured, broadband and at 1 kHz.
    EXPECT_GT(j["bands"][0]["t30_s"].get<double>(), 1.0);
    // The correlation of level against time is negative because the level falls; the nearer to -1,
    // the straighter the decay.
    EXPECT_LT(j["bands"][0]["t30_r"].get<double>(), -0.95);
    EXPECT_GT(j["bands"][4]["t30_s"].get<double>(), 1.0);

    ExpectPicture(PathOf("ir.png"));
    EXPECT_NE(ReadBytes(PathOf("ir.svg")).find("<svg"), std::string::npos);
    const Sound response = ReadSound(PathOf("ir.wav"));
    EXPECT_EQ(response.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(response.rate, 48000);
    // 1.5 s at 48000 Hz is 72000 frames, so `--length` sets the file's length exactly, whatever
    // the decay does.
    EXPECT_EQ(response.Frames(), 72000u);
    EXPECT_GT(response.samples[0], 0.5);  // the dry impulse
}

TEST_F(IrCommand, ReverbTimeZeroHasNoDecayToMeasure) {
    const nlohmann::json j = IrJson({"--set", "reverb-time=0", "--channels", "2"});
    EXPECT_EQ(j.at("channels"), 2);
    for (const auto& band : j["bands"]) {
        // All five must be null rather than zero or a huge number, so that a reader can tell "not
        // measurable" from a measured value.
        for (const char* field : {"edt_s", "t20_s", "t30_s", "c50_db", "c80_db"}) {
            EXPECT_TRUE(band[field].is_null()) << band["band"] << " " << field;
        }
    }
    const RunResult table = Ir({"--set", "reverb-time=0"});
    EXPECT_EQ(table.status, 0);
    // Matches the row's exact spacing, so a change to the table's column widths has to be made
    // here too.
    EXPECT_NE(table.out.find("T30 (s)     n/a        n/a"), std::string::npos) << table.out;
}

TEST_F(IrCommand, PoorFitsAreNotAvailableWithTheReason) {
    // At the default sliders the direct sound bends the early decay in the low bands.
    const nlohmann::json j = IrJson({"--length", "8", "--channels", "1"});
    const auto& band500 = j["bands"][3];
    // Guards the index: if the bands were reordered, the checks below would be about another band.
    ASSERT_EQ(band500["band"], "500 Hz");
    EXPECT_TRUE(band500["edt_s"].is_null());
    // A rejected fit keeps its r beside the null value, so the JSON shows how far it missed the
    // limit of 0.9. The reason is matched up to "0.4", which leaves the further digits free.
    EXPECT_GT(band500["edt_r"].get<double>(), -0.9);
    EXPECT_NE(band500["edt_reason"].get<std::string>().find("poor fit: |r| = 0.4"),
              std::string::npos);
    // A good fit has no reason; one that could not be made has neither a value nor a reason.
    EXPECT_LT(j["bands"][0]["t30_r"].get<double>(), -0.9);
    EXPECT_TRUE(j["bands"][0]["t30_reason"].is_null());
    // The third state: value, r and reason are all null when no fit was made, unlike the 500 Hz
    // band above, where one was made and rejected.
    EXPECT_TRUE(j["bands"][0]["edt_r"].is_null());
    EXPECT_TRUE(j["bands"][0]["edt_reason"].is_null());

    const RunResult table = Ir({"--length", "8", "--channels", "1"});
    EXPECT_NE(table.out.find("n/a*"), std::string::npos) << table.out;
    // The table marks a poor fit with an asterisk and must explain the mark in a legend, apart
    // from the plain n/a of a fit that was not made.
    EXPECT_NE(table.out.find("n/a*: a poor fit, |r| below 0.90"), std::string::npos);
}

TEST_F(IrCommand, SweepMeasuresEveryValueAndDrawsTheirDecayTimes) {
    const nlohmann::json j =
        IrJson({"--sweep", "Reverb Time=50,100,300", "--png", PathOf("sweep.png")});
    // The sweep was asked for as "Reverb Time"; the answer carries the slider's other spelling, so
    // both forms lead to the same slider.
    EXPECT_EQ(j.at("slider"), "reverb-time");
    ASSERT_EQ(j.at("runs").size(), 3u);
    // Starting at zero makes the first run prove a positive T30. The loop then relies on the
    // sweep's values being given in rising order and on the runs keeping that order.
    double previous = 0.0;
    for (const auto& run : j["runs"]) {
        ASSERT_EQ(run.at("bands").size(), 8u);
        const double t30 = run["bands"][0]["t30_s"].get<double>();
        EXPECT_GT(t30, previous) << run["value"];  // a longer Reverb Time rings longer
        previous = t30;
    }
    ExpectPicture(PathOf("sweep.png"));

    const RunResult table = Ir({"--sweep", "reverb-time=0,100"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The newline and the space pin the value to a whole first column: "\n0 " cannot match the end
    // of the row for 100.
    EXPECT_NE(table.out.find("\n0 "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n100 "), std::string::npos) << table.out;
}

TEST_F(IrCommand, RefusesWhatItCannotDo) {
    // Pairs of arguments and a fragment of the expected error, so the wording around the fragment
    // may change. The pair of `--sweep` and `--set` names one slider in two spellings, which must
    // still be seen as the same.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--channels", "3"}, "--channels must be 1 or 2"},
        {{"--rate", "0"}, "--rate must be"},
        {{"--length", "0"}, "--length must be at least one frame"},
        {{"--length", "soon"}, "is no time"},
        // Listed with every form it takes, clocks and sums among them.
        {{"--length", "-1s"}, std::string("--length: '-1s' is no time (") + qvcli::kTimeForms + ")"},
        {{"--quality", "best"}, "unknown --quality"},
        {{"--sweep", "reverb-time"}, "expected NAME=V1,V2"},
        {{"--sweep", "reverb-time=1,x"}, "'x' is no number"},
        {{"--sweep", "loudness=1,2"}, "unknown slider 'loudness'"},
        {{"--sweep", "reverb-time=1,9000"}, "out of range"},
        {{"--sweep", "reverb-time=1,2", "--wav", "x.wav"}, "cannot go with --sweep"},
        {{"--sweep", "reverb-time=100", "--set", "Reverb Time=300"}, "set the same slider"},
        {{"--set", "nothing=1"}, "unknown slider 'nothing'"},
        {{"--png", "/no/such/folder/ir.png"}, "/no/such/folder"},
        {{"--channels", "0"}, "--channels must be 1 or 2"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = Ir(args);
        // A refusal is status 2 with a message. The last argument names the case in a failure.
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // Checked once after all the cases: no refused run may leave a file behind, not even a partial
    // one.
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// The reverb's two channels ring differently: the right one is the mono render, the left one
// rings longer at this preset. Stereo says so in every form; mono has no channels of its own.
TEST_F(IrCommand, StereoReportsEachChannelAndBothAndSaysWhich) {
    const std::vector<std::string> chamber = {"--preset", "chamber", "--set", "dry-out=0"};
    const nlohmann::json stereo = IrJson(chamber);
    // A copy with just the channel count added, so any difference between the two results comes
    // from that option.
    std::vector<std::string> monoArgs = chamber;
    monoArgs.insert(monoArgs.end(), {"--channels", "1"});
    const nlohmann::json mono = IrJson(monoArgs);

    EXPECT_EQ(stereo.at("measured_on"), "both channels, their energies summed");
    ASSERT_EQ(stereo.at("per_channel").size(), 2u);
    const auto& left = stereo["per_channel"][0];
    const auto& right = stereo["per_channel"][1];
    EXPECT_EQ(left.at("channel"), "left");
    // Compares the whole band arrays without a tolerance: the right channel must measure exactly
    // as the mono render does.
    EXPECT_EQ(right.at("bands"), mono.at("bands"));
    const double leftT30 = left["bands"][0]["t30_s"], rightT30 = right["bands"][0]["t30_s"];
    const double bothT30 = stereo["bands"][0]["t30_s"];
    EXPECT_GT(leftT30, 1.2 * rightT30);
    // Summed energies include the slower left decay and the faster right one, so their T30 has to
    // lie strictly between the two.
    EXPECT_GT(bothT30, rightT30);
    EXPECT_LT(bothT30, leftT30);
    for (const char* part : {"early", "late"}) {
        const double value = stereo["correlation"][part]["value"];
        EXPECT_GT(value, 0.0) << part;
        EXPECT_LT(value, 1.0) << part;
    }
    // An exact comparison of doubles holds here because the number is a setting passed through to
    // the JSON, not a measured result.
    EXPECT_EQ(stereo["correlation"]["max_lag_s"], 0.001);
    EXPECT_EQ(stereo["echo_density"]["window_s"], 0.02);
    EXPECT_GT(stereo["echo_density"]["profile"].size(), 1000u);
    EXPECT_TRUE(stereo["echo_density"].contains("mixing_time_s"));

    EXPECT_EQ(mono.at("measured_on"), "the one channel");
    EXPECT_TRUE(mono.at("per_channel").empty());
    EXPECT_TRUE(mono.at("correlation").is_null());

    const RunResult table = Ir(chamber);
    EXPECT_NE(table.out.find("measured on both channels, their energies summed"),
              std::string::npos);
    for (const char* row : {"\nleft ", "\nright ", "\nboth ", "correlation between the channels"}) {
        EXPECT_NE(table.out.find(row), std::string::npos) << row << table.out;
    }
    const RunResult monoTable = Ir(monoArgs);
    EXPECT_NE(monoTable.out.find("measured on the one channel"), std::string::npos);
    // The leading newline ties the word to the start of a row, so "left" elsewhere in the text
    // would not count.
    EXPECT_EQ(monoTable.out.find("\nleft "), std::string::npos);
    EXPECT_NE(monoTable.out.find("\nmono "), std::string::npos) << monoTable.out;

    // A sweep's table gives each channel's T30 beside both channels'.
    const RunResult sweep = Ir({"--sweep", "reverb-time=47", "--set", "dry-out=0"});
    EXPECT_NE(sweep.out.find("T30 left"), std::string::npos) << sweep.out;
}

// Gaussian noise decaying at `rt60` seconds, as interleaved samples of `channels` channels,
// each channel's noise of its own.
clitest::Sound NoiseResponse(std::vector<double> rt60, double seconds) {
    // The fixed seed gives a call with the same arguments the same noise each time, so the
    // tolerances below do not pass or fail by chance.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.2);
    clitest::Sound sound{SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(rt60.size()), 48000, {}};
    const auto frames = static_cast<size_t>(seconds * 48000.0);
    for (size_t i = 0; i < frames; ++i) {
        // The inner loop over the channels is what interleaves the samples, and drawing anew for
        // each one keeps the channels' noise independent.
        for (const double t : rt60) {
            // The exponent reaches -3 when the time equals `t`, a factor of 0.001 or 60 dB down.
            // With 1.2 s that is frame 57600: 57600 / 48000 / 1.2 = 1.
            sound.samples.push_back(noise(random) *
                                    std::pow(10.0, -3.0 * static_cast<double>(i) / 48000.0 / t));
        }
    }
    return sound;
}

TEST_F(IrCommand, MeasuresAResponseFileAsItMeasuresTheEffect) {
    // The effect's own response, written and read back, measures the same to the bit.
    const nlohmann::json rendered = IrJson({"--preset", "hall", "--wav", PathOf("hall.wav")});
    const nlohmann::json read = FileJson({PathOf("hall.wav")});
    EXPECT_EQ(read.at("file"), PathOf("hall.wav"));
    // Compared with ==, so the file has to keep the samples unrounded; the effect's response is
    // written as 32-bit float.
    for (const char* field : {"bands", "per_channel", "correlation", "echo_density", "length_s"}) {
        EXPECT_EQ(read.at(field), rendered.at(field)) << field;
    }

    // A file of known decays, per channel, in 24-bit PCM as recordings come.
    clitest::Sound known = NoiseResponse({1.2, 0.6}, 2.5);
    // Changes only how WriteSound stores the samples. The noise's deviation of 0.2 puts full scale
    // five deviations out, so clipping in PCM is very rare.
    known.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    WriteSound(PathOf("known.wav"), known);
    const nlohmann::json j = FileJson({PathOf("known.wav"), "--png", PathOf("known.png")});
    EXPECT_EQ(j.at("channels"), 2);
    // The channels keep the order of the list given to NoiseResponse: 1.2 s left, 0.6 s right. The
    // margins of 4 and 5 % allow for the randomness of noise.
    EXPECT_NEAR(j["per_channel"][0]["bands"][0]["t30_s"].get<double>(), 1.2, 0.05);
    EXPECT_NEAR(j["per_channel"][1]["bands"][0]["t30_s"].get<double>(), 0.6, 0.03);
    // Independent noise in the two channels has almost no correlation, and it is dense from its
    // first frame, so the mixing time must come early.
    EXPECT_LT(j["correlation"]["late"]["value"].get<double>(), 0.1);
    EXPECT_LT(j["echo_density"]["mixing_time_s"].get<double>(), 0.05);
    ExpectPicture(PathOf("known.png"));
    const RunResult table = Qvhost({"ir", PathOf("known.wav")});
    EXPECT_NE(table.out.find("impulse response " + PathOf("known.wav") + ": 48000 Hz, 2 channels"),
              std::string::npos)
        << table.out;

    WriteSound(PathOf("mono.wav"), NoiseResponse({0.5}, 1.5));
    const nlohmann::json mono = FileJson({PathOf("mono.wav")});
    EXPECT_EQ(mono.at("channels"), 1);
    EXPECT_NEAR(mono["bands"][0]["t30_s"].get<double>(), 0.5, 0.02);
}

TEST_F(IrCommand, RefusesFilesItCannotMeasureAndWarnsOfOnesCutShortOrTooLong) {
    WriteSound(PathOf("three.wav"), NoiseResponse({1.0, 1.0, 1.0}, 0.5));
    // 9600 zero samples over two channels are 4800 frames, 0.1 s: a readable file that is refused
    // for its content, not its format.
    WriteSound(PathOf("silent.wav"), {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                                      std::vector<double>(9600, 0.0)});
    WriteBytes(PathOf("text.wav"), "no sound in here");
    // A file that can be measured, so the cases using it are refused for their option alone. It is
    // also cut in half further down.
    WriteSound(PathOf("ok.wav"), NoiseResponse({0.3, 0.3}, 0.5));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{PathOf("three.wav")}, "has 3 channels; qvhost ir measures a mono or stereo"},
        {{PathOf("silent.wav")}, "is silent"},
        {{PathOf("text.wav")}, "cannot read"},
        {{PathOf("missing.wav")}, "cannot read"},
        {{PathOf("ok.wav"), "--set", "decay=3"}, "--set goes with an effect library (.qvx)"},
        {{PathOf("ok.wav"), "--channels", "2"}, "--channels goes with an effect library"},
        {{PathOf("ok.wav"), "--rate", "48000"}, "--rate goes with an effect library"},
        {{PathOf("ok.wav"), "--wav", PathOf("copy.wav")}, "--wav goes with an effect library"},
    };
    for (const auto& c : cases) {
        // Builds the command by hand because Ir would put the effect library in front of the file.
        const RunResult run = Qvhost([&] {
            std::vector<std::string> args = {"ir"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            return args;
        }());
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The option must be refused before its output is opened, or an empty copy would remain.
    EXPECT_FALSE(std::filesystem::exists(PathOf("copy.wav")));

    // A header that promises more than the file holds: measured, with a warning.
    const std::string whole = ReadBytes(PathOf("ok.wav"));
    // The header sits at the front and survives the cut. The samples take 24000 frames * 2
    // channels * 4 bytes = 192000 bytes, so about half of them are lost while the header still
    // states the full size.
    WriteBytes(PathOf("cut.wav"), whole.substr(0, whole.size() / 2));
    const RunResult cut = Qvhost({"ir", PathOf("cut.wav"), "--json"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.err.find("is cut short: its header promises"), std::string::npos) << cut.err;

    // One longer than the effect's longest response: its first 64 s, with a warning.
    clitest::Sound longer = NoiseResponse({0.5}, 65.0 / 6.0);
    // Relabelling the rate stretches the sound without generating more: about 520000 frames made
    // for 48000 Hz last 65 s at 8000 Hz, one second past the limit. The 60 dB decay stretches from
    // 0.5 s to 3 s with it.
    longer.rate = 8000;
    WriteSound(PathOf("long.wav"), longer);
    const RunResult run = Qvhost({"ir", PathOf("long.wav"), "--json"});
    // ASSERT, since the next line would throw on the output of a failed run.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out).at("length_s"), 64.0);
    EXPECT_NE(run.err.find("only its first 64 s are read"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace clitest
