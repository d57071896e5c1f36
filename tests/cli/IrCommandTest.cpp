// qvhost ir end to end: the measures as JSON and as a table, the response as a sound file, the
// pictures, the sweep, and what it refuses.
#include <cairo.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "CliTestSupport.h"

namespace clitest {
namespace {

// Runs `qvhost ir` as a user would and checks its exit status, JSON, text table and the files it
// writes. JSON runs go through IrJson, which demands status 0; tables and refusals go through Ir,
// so each test judges status and text itself. The tests index "bands" by position and rely on its
// order: broadband at 0, then the octave bands upwards, with 500 Hz at 3 and 8 kHz at 7.
class IrCommand : public CliTest {
protected:
    RunResult Ir(std::vector<std::string> args) const {
        args.insert(args.begin(), {"ir", kReverb});
        return Qvhost(args);
    }
    // For runs that must succeed. The status check does not stop the function, so a failed run
    // still reaches parse, which throws if the output is no JSON; the run's error text has been
    // reported by then.
    nlohmann::json IrJson(std::vector<std::string> args) const {
        args.push_back("--json");
        const RunResult run = Ir(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
};

// A PNG of the picture size, with more than one colour in it.
void ExpectPicture(const std::string& path) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    // Cairo hands back an error surface, not null, when the file cannot be read, so the status
    // must be checked before the pixels are touched. ASSERT leaves only this helper: the calling
    // test carries on.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << path;
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 800);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::set<uint32_t> colours;
    // Every 7th row and column is enough: 115 rows of 172 pixels, 19780 samples.
    for (int row = 0; row < 800; row += 7) {
        // The stride counts bytes, so it is applied to the byte pointer before the cast to
        // four-byte pixels.
        const auto* pixels = reinterpret_cast<const uint32_t*>(data + row * stride);
        for (int column = 0; column < 1200; column += 7) colours.insert(pixels[column]);
    }
    // A blank canvas would give a single colour. The pixels belong to the surface, so it is
    // destroyed only after they have been read.
    EXPECT_GT(colours.size(), 50u) << path;
    cairo_surface_destroy(image);
}

// Keys each band must carry even when a measure is not available: the value is then null, which
// contains() still counts as present.
const std::vector<std::string> kBandFields = {
    "band",   "centre_hz", "lower_hz", "upper_hz",     "edt_s",
    "edt_r",  "t20_s",     "t20_r",    "t30_s",        "t30_r",
    "c50_db", "c80_db",    "onset_s",  "truncation_s", "noise_floor_db"};

TEST_F(IrCommand, MeasuresTheDefaultSlidersInJsonWithEveryFieldAndWritesAllFiles) {
    const nlohmann::json j = IrJson({"--png", PathOf("ir.png"), "--svg", PathOf("ir.svg"), "--wav",
                                     PathOf("ir.wav"), "--length", "1.5"});
    EXPECT_EQ(j.at("rate"), 48000);
    EXPECT_EQ(j.at("channels"), 1);
    EXPECT_EQ(j.at("quality"), "high");
    EXPECT_EQ(j.at("length_s"), 1.5);
    // Must stop the test on a mismatch: indexing a const JSON array past its end is undefined.
    ASSERT_EQ(j.at("bands").size(), 8u);
    EXPECT_EQ(j["bands"][0]["band"], "broadband");
    EXPECT_EQ(j["bands"][7]["band"], "8 kHz");
    for (const auto& band : j["bands"]) {
        for (const std::string& field : kBandFields) EXPECT_TRUE(band.contains(field)) << field;
    }
    // The default sliders ring for well over a second: T30 is measured, broadband and at 1 kHz.
    EXPECT_GT(j["bands"][0]["t30_s"].get<double>(), 1.0);
    // The correlation of level with time is negative for a decay; -1 is a perfectly straight fall.
    EXPECT_LT(j["bands"][0]["t30_r"].get<double>(), -0.95);
    EXPECT_GT(j["bands"][4]["t30_s"].get<double>(), 1.0);

    ExpectPicture(PathOf("ir.png"));
    EXPECT_NE(ReadBytes(PathOf("ir.svg")).find("<svg"), std::string::npos);
    const Sound response = ReadSound(PathOf("ir.wav"));
    EXPECT_EQ(response.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(response.rate, 48000);
    // 1.5 s at 48000 Hz is 72000 frames.
    EXPECT_EQ(response.Frames(), 72000u);
    EXPECT_GT(response.samples[0], 0.5);  // the dry impulse
}

TEST_F(IrCommand, ReverbTimeZeroHasNoDecayToMeasure) {
    const nlohmann::json j = IrJson({"--set", "reverb-time=0", "--channels", "2"});
    EXPECT_EQ(j.at("channels"), 2);
    for (const auto& band : j["bands"]) {
        // Not available is null, never 0, in broadband and octave bands alike.
        for (const char* field : {"edt_s", "t20_s", "t30_s", "c50_db", "c80_db"}) {
            EXPECT_TRUE(band[field].is_null()) << band["band"] << " " << field;
        }
    }
    const RunResult table = Ir({"--set", "reverb-time=0"});
    EXPECT_EQ(table.status, 0);
    // Matches the T30 row's first two cells with their exact spacing, so a change of column width
    // fails here too.
    EXPECT_NE(table.out.find("T30 (s)     n/a        n/a"), std::string::npos) << table.out;
}

TEST_F(IrCommand, PoorFitsAreNotAvailableWithTheReason) {
    // At the default sliders the direct sound bends the early decay in the low bands.
    const nlohmann::json j = IrJson({"--length", "8"});
    const auto& band500 = j["bands"][3];
    ASSERT_EQ(band500["band"], "500 Hz");
    EXPECT_TRUE(band500["edt_s"].is_null());
    // The refused fit keeps its correlation, though its time is null.
    EXPECT_GT(band500["edt_r"].get<double>(), -0.9);
    // A prefix: any |r| printed from 0.40 to 0.49 passes.
    EXPECT_NE(band500["edt_reason"].get<std::string>().find("poor fit: |r| = 0.4"),
              std::string::npos);
    // A good fit has no reason; one that could not be made has neither a value nor a reason.
    EXPECT_LT(j["bands"][0]["t30_r"].get<double>(), -0.9);
    EXPECT_TRUE(j["bands"][0]["t30_reason"].is_null());
    EXPECT_TRUE(j["bands"][0]["edt_r"].is_null());
    EXPECT_TRUE(j["bands"][0]["edt_reason"].is_null());

    const RunResult table = Ir({"--length", "8"});
    EXPECT_NE(table.out.find("n/a*"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("n/a*: a poor fit, |r| below 0.90"), std::string::npos);
}

TEST_F(IrCommand, SweepMeasuresEveryValueAndDrawsTheirDecayTimes) {
    // The slider is given by its display name, and the JSON answers with its option name.
    const nlohmann::json j =
        IrJson({"--sweep", "Reverb Time=50,100,300", "--png", PathOf("sweep.png")});
    EXPECT_EQ(j.at("slider"), "reverb-time");
    ASSERT_EQ(j.at("runs").size(), 3u);
    double previous = 0.0;
    for (const auto& run : j["runs"]) {
        ASSERT_EQ(run.at("bands").size(), 8u);
        const double t30 = run["bands"][0]["t30_s"].get<double>();
        // Relies on runs coming in the order given. Starting from 0, the first time must be
        // positive as well; a null one would throw in get.
        EXPECT_GT(t30, previous) << run["value"];  // a longer Reverb Time rings longer
        previous = t30;
    }
    ExpectPicture(PathOf("sweep.png"));

    // Reverb Time 0 has no decay time, yet must keep its row.
    const RunResult table = Ir({"--sweep", "reverb-time=0,100"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The newline ties the match to the start of a row; without it the end of "100 " would pass
    // for "0 ".
    EXPECT_NE(table.out.find("\n0 "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n100 "), std::string::npos) << table.out;
}

TEST_F(IrCommand, RefusesWhatItCannotDo) {
    // Options with a fragment of the error they must give. The two spellings in the --sweep and
    // --set case name one slider, so the clash must be found after names are resolved.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--channels", "3"}, "--channels must be 1 or 2"},
        {{"--rate", "0"}, "--rate must be"},
        {{"--length", "0"}, "--length must be at least one frame"},
        {{"--length", "soon"}, "is no time"},
        {{"--quality", "best"}, "unknown --quality"},
        {{"--sweep", "reverb-time"}, "expected NAME=V1,V2"},
        {{"--sweep", "reverb-time=1,x"}, "'x' is no number"},
        {{"--sweep", "loudness=1,2"}, "unknown slider 'loudness'"},
        {{"--sweep", "reverb-time=1,9000"}, "out of range"},
        {{"--sweep", "reverb-time=1,2", "--wav", "x.wav"}, "cannot go with --sweep"},
        {{"--sweep", "reverb-time=100", "--set", "Reverb Time=300"}, "set the same slider"},
        {{"--set", "nothing=1"}, "unknown slider 'nothing'"},
        {{"--png", "/no/such/folder/ir.png"}, "/no/such/folder"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = Ir(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // Checked once after all the cases: no refusal may leave a file behind.
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace clitest
