// The built-in presets and preset files: the table's values, what `qvhost presets` measures,
// `--preset` on render and ir, --save, and what they refuse.
#include <cairo.h>
#include <sys/stat.h>

#include <cmath>
#include <map>
#include <numbers>
#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "toolbox/EffectSession.h"
#include "toolbox/Presets.h"

namespace clitest {
namespace {

// Tests here run the program as a user would and compare its output, its messages and the files it
// writes. GoogleTest fails a suite that mixes fixture classes, so the plain TEST below needs a
// suite name other than this one.
class Presets : public CliTest {
protected:
    // Returns a value, so it can use EXPECT but not ASSERT, which needs a void function. After a
    // failed run the parse throws on output that is no JSON, and that ends the calling test.
    nlohmann::json PresetsJson() const {
        const RunResult run = Qvhost({"presets", kReverb, "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
    // `qvhost render` of the burst in.wav to `out` with `extra`.
    std::string Rendered(const std::string& out, const std::vector<std::string>& extra) const {
        // The whole file is returned, so two results are equal only if header and samples agree
        // byte for byte. Callers give each render they compare its own file name.
        Render(PathOf("in.wav"), PathOf(out), extra);
        return ReadBytes(PathOf(out));
    }
    void SetUp() override {
        WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1.0));
    }
};

// Spells a preset out as one --set per slider, the independent way to reach the same sound that
// --preset is compared with. For a double, std::to_string writes six decimals, so 33 becomes
// decay=33.000000 and finer digits would be lost.
std::vector<std::string> SetArguments(const qvcli::PresetValues& values) {
    std::vector<std::string> args;
    for (const auto& [name, value] : values) {
        args.insert(args.end(), {"--set", name + "=" + std::to_string(value)});
    }
    return args;
}

// Decay above (1 + c) / (2 (1 - c)), c the Brightness low-pass pole, makes the tail grow; the
// presets keep a margin below it.
TEST(EffectPresets, EveryPresetSetsEverySliderInRangeAndStaysBelowTheGrowthBoundary) {
    qvcli::EffectSession session(kReverb, "");
    const auto sliders = qvcli::DescribeSliders(session.NewInstance()->Definitions());
    // Read from beside the library, every name and range checked against its own sliders.
    const std::vector<qvcli::Preset> presets = qvcli::BuiltInPresets(session.GetEffect(), sliders);
    // Without this an empty list would pass, since the loop below would check nothing.
    ASSERT_GE(presets.size(), 8u);
    for (const qvcli::Preset& preset : presets) {
        ASSERT_EQ(preset.values.size(), sliders.size()) << preset.name;
        // Sliders are looked up by name, so the order of the values does not matter; at() throws
        // on a missing name and so fails the test.
        std::map<std::string, double> value(preset.values.begin(), preset.values.end());
        // c is the smaller root of c^2 + t c + 1 = 0. The roots multiply to 1, so taking the minus
        // sign gives the one that is not above 1, as a stable pole needs. Brightness 50 gives t =
        // -4 and c = 0.268.
        const double t = std::cos(value.at("brightness") / 100.0 * std::numbers::pi) * 2.0 - 4.0;
        const double c = (-t - std::sqrt(t * t - 4.0)) * 0.5;
        // At brightness 50 the boundary is 1.268 / (2 * 0.732) = 0.866, so decay may be at most
        // 84.0. At brightness 0, c is 1 and the quotient infinite; min then caps it at 1, as it
        // does for any c above 1/3.
        const double boundary = std::min(1.0, (1.0 + c) / (2.0 * (1.0 - c)));
        EXPECT_LE(value.at("decay") / 100.0, 0.97 * boundary) << preset.name;
        // Diffusion 100 makes the first lines lossless.
        EXPECT_LT(value.at("diffusion"), 100.0) << preset.name;
    }
}

// Every slider of the reverb, for presets files written by the tests.
constexpr const char* kEverySlider =
    R"("reverb-time": 87, "diffusion": 80, "decay": 50, "brightness": 20, "dry-out": 90, "wet-out": 20)";

// The presets are the file beside the library loaded, not the effect's name: a link to the
// reverb elsewhere has none until a file lies beside it, and then has that file's.
TEST_F(Presets, AreTheFileBesideTheLibraryLoaded) {
    // The code loaded is the reverb's own, but the path given is the link's. The presets file is
    // named after that path, with .presets.json in place of .qvx.
    std::filesystem::create_symlink(kReverb, PathOf("elsewhere.qvx"));
    const RunResult none = Qvhost({"presets", PathOf("elsewhere.qvx")});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "qvhost: KELO Aud Reverb has no built-in presets\n");
    // Asking for a preset by name adds a hint to the plain message: a preset file can still be
    // given where the effect has no presets of its own.
    const RunResult noneToApply = Qvhost({"ir", PathOf("elsewhere.qvx"), "--preset", "hall"});
    EXPECT_NE(noneToApply.err.find("KELO Aud Reverb has no built-in presets; give a preset file"),
              std::string::npos)
        << noneToApply.err;

    // Written only after the runs above, so the same link is seen first without presets and then
    // with them.
    WriteBytes(PathOf("elsewhere.presets.json"),
               std::string(R"([{"name": "Cave", "character": "a cave", "sliders": {)") +
                   kEverySlider + "}}]");
    const RunResult listed = Qvhost({"presets", PathOf("elsewhere.qvx"), "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json presets = nlohmann::json::parse(listed.out).at("presets");
    // Exactly one: the file's list stands alone and is not added to the reverb's own presets.
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].at("name"), "Cave");
    EXPECT_EQ(presets[0].at("character"), "a cave");
    EXPECT_EQ(presets[0].at("sliders").at("reverb-time"), 87.0);
    const RunResult unknown = Qvhost({"ir", PathOf("elsewhere.qvx"), "--preset", "hall"});
    // The listing shows the name as the file spells it, Cave, while the error offers the spelling
    // to type, cave.
    EXPECT_NE(unknown.err.find("(presets: cave;"), std::string::npos) << unknown.err;
}

// What is wrong in the effect's own file is told with the file and the preset, at once and
// for every front end, never taken in part.
TEST_F(Presets, AMalformedPresetsFileBesideTheEffectNamesTheFileAndTheFault) {
    const std::string library = PathOf("fx.qvx");
    std::filesystem::create_symlink(kReverb, library);
    const std::string file = PathOf("fx.presets.json");
    const auto entry = [](const std::string& name, const std::string& fields) {
        return "{\"name\": \"" + name + "\", \"character\": \"a hall\", " + fields + "}";
    };
    const auto list = [](const std::string& entries) { return "[" + entries + "]"; };
    const auto one = [&](const std::string& fields) { return list(entry("Hall", fields)); };
    // kEverySlider has no comma at its end, so whatever is passed in `more` must begin with one.
    const auto sliders = [](const std::string& more) {
        return std::string("\"sliders\": {") + kEverySlider + more + "}";
    };
    // Each text is meant to be refused for the fault named beside it, and the message need only
    // contain the given part. Key spelling matters twice: 'decay' given again is a repeated JSON
    // key, while 'decay' and 'Decay' are different keys that name one slider. Several texts hold a
    // second fault, such as decay 140 with other sliders missing, so they also fix which one is
    // told first.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"[{\"name\": ", file + ": is no presets file: line 1, column"},
        {"{\"name\": \"Hall\"}", file + ": is no presets file (expected a JSON array"},
        {"[3]", file + ": preset 1 is no JSON object"},
        {one(sliders(R"(, "loudness": 3)")), file + ": preset \"Hall\": unknown slider 'loudness'"},
        {one(sliders(R"(, "decay": 60)")), "the key 'decay' appears twice in one object"},
        {one(R"("sliders": {"reverb-time": 87, "Decay": 140})"),
         file + ": preset \"Hall\": decay 140 is out of range (0 to 100)"},
        {one(R"("sliders": {"decay": "high"})"), "the value of 'decay' is no number"},
        {one(R"("sliders": {"decay": 50, "Decay": 50})"), "preset \"Hall\": sets decay twice"},
        {one(R"("sliders": {"decay": 50})"), "preset \"Hall\": sets no value for reverb-time"},
        {one(sliders("") + R"(, "charakter": "x")"), file + ": preset 1: unknown key 'charakter'"},
        {R"([{"name": "Hall", "sliders": {}}])", "preset \"Hall\": \"character\" must be a string"},
        {one(sliders("") + R"(, "effect": "KELO Aud Delay")"),
         "is for \"KELO Aud Delay\", which " + library + " does not register"},
        {one(sliders("") + R"(, "measured_t30_s": {"stereo": 1})"), "\"measured_t30_s\" must be"},
        {list(entry("Hall", sliders("")) + ", " + entry("HALL", sliders(""))),
         file + ": presets 1 and 2 are both named 'hall'"},
        {list(entry("hall.json", sliders(""))),
         "--preset would read this name as a preset file's"},
        {list(entry(R"(Hall\u001b[31m)", sliders(""))),
         R"("name" must be one line of text, not "Hall\x1b[31m")"},
    };
    // One session serves the whole loop although the file changes under it. That works because
    // BuiltInPresets reads the file at each call; presets kept from an earlier call would give the
    // wrong message.
    qvcli::EffectSession session(library, "");
    const auto info = qvcli::DescribeSliders(session.NewInstance()->Definitions());
    for (const auto& c : cases) {
        WriteBytes(file, c.text);
        try {
            qvcli::BuiltInPresets(session.GetEffect(), info);
            // Reached only when nothing was thrown. It records a failure without throwing, so the
            // remaining cases still run; an exception other than CliError would end the test.
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const qvcli::CliError& error) {
            EXPECT_EQ(error.ExitStatus(), 2) << c.text;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << error.what() << "\nexpected: " << c.message;
        }
    }
    // The same reaches the user of any command, with exit status 2.
    const RunResult render = Qvhost({"render", library, PathOf("in.wav"), PathOf("o.wav"),
                                     "--preset", "hall"});
    EXPECT_EQ(render.status, 2);
    // The loop leaves its last text in the file, so this expects the message of the last case. A
    // case added at the end of the table changes what is expected here.
    EXPECT_NE(render.err.find("\"name\" must be one line of text"), std::string::npos)
        << render.err;
    // The refusal comes before the output file is made.
    EXPECT_FALSE(std::filesystem::exists(PathOf("o.wav")));
}

// Checks the listing against itself, against fixed bounds and against `qvhost ir`, so a change to
// a preset's values or to the measuring can fail it.
TEST_F(Presets, ListsEveryPresetWithMeasuresThatSpreadFromAShortRoomToALongWash) {
    const nlohmann::json j = PresetsJson();
    EXPECT_EQ(j.at("effect"), "KELO Aud Reverb");
    const auto& presets = j.at("presets");
    // Also guards the uses of front(), back() and presets[3] below.
    ASSERT_GE(presets.size(), 8u);
    double previous = 0.0;
    for (const auto& p : presets) {
        ASSERT_EQ(p.at("bands").size(), 8u) << p.at("name");
        for (const auto& band : p.at("bands")) {
            for (const char* field : {"edt_s", "t30_s", "c80_db"}) {
                EXPECT_TRUE(band.at(field).is_number()) << p.at("name") << " " << field;
            }
        }
        // The [] of a const JSON value does not check that the key exists; at() did that for
        // "bands" above.
        const double t30 = p["bands"][0].at("t30_s");
        // Strictly greater, starting from 0: two presets with equal T30 fail as well, so a new
        // preset must go into the file at its place by T30.
        EXPECT_GT(t30, previous) << p.at("name") << " is listed in order of T30";
        previous = t30;
        EXPECT_EQ(p.at("sliders").size(), 6u);
    }
    const double shortest = presets.front()["bands"][0]["t30_s"];
    const double longest = presets.back()["bands"][0]["t30_s"];
    // The shortest may lie between 0.24 and 0.36 s, the longest between 7 and 9 s.
    EXPECT_NEAR(shortest, 0.3, 0.06);
    EXPECT_NEAR(longest, 8.0, 1.0);

    // The same figures as `qvhost ir` gives for the preset.
    const RunResult ir = Qvhost({"ir", kReverb, "--preset", presets[3].at("name"), "--set",
                                 "dry-out=0", "--json"});
    ASSERT_EQ(ir.status, 0) << ir.err;
    // Compared without a tolerance. The listing measures the reverberation alone, so `ir` needs
    // dry-out=0 on top of the preset; with the dry sound left in, the figures would differ.
    EXPECT_EQ(nlohmann::json::parse(ir.out).at("bands"), presets[3].at("bands"));

    const RunResult table = Qvhost({"presets", kReverb});
    ASSERT_EQ(table.status, 0) << table.err;
    for (const auto& p : presets) {
        EXPECT_NE(table.out.find(p.at("name").get<std::string>()), std::string::npos);
    }
    EXPECT_NE(table.out.find("T30 (s) per octave band"), std::string::npos);
}

// Stereo by default, as listeners hear them, with each channel's T30 beside both channels';
// mono on request, whose T30 is the right channel's.
TEST_F(Presets, AreMeasuredInStereoWithEachChannelOrInMono) {
    const nlohmann::json stereo = PresetsJson();
    const RunResult monoRun = Qvhost({"presets", kReverb, "--json", "--channels", "1"});
    ASSERT_EQ(monoRun.status, 0) << monoRun.err;
    const nlohmann::json mono = nlohmann::json::parse(monoRun.out);
    EXPECT_EQ(stereo.at("channels"), 2);
    EXPECT_EQ(mono.at("channels"), 1);
    // Counts the presets whose left channel rings longer than the right.
    size_t leftLonger = 0;
    for (size_t p = 0; p < stereo["presets"].size(); ++p) {
        const auto& s = stereo["presets"][p];
        const auto& m = mono["presets"][p];
        EXPECT_EQ(s.at("measured_on"), "both channels, their energies summed");
        ASSERT_EQ(s.at("per_channel").size(), 2u) << s.at("name");
        // The same samples; a stereo render may run longer before it has rung out.
        const double right = s["per_channel"][1]["bands"][0]["t30_s"];
        // The tolerance is half a percent of the value: 0.01 s for a T30 of 2 s.
        EXPECT_NEAR(right, m["bands"][0]["t30_s"].get<double>(), 0.005 * right) << s.at("name");
        // In mono both keys are still present, as an empty list and as null, so a reader of the
        // JSON need not test for them; at() would throw if they were gone.
        EXPECT_TRUE(m.at("per_channel").empty());
        EXPECT_TRUE(m.at("correlation").is_null());
        EXPECT_TRUE(s["correlation"]["late"]["value"].is_number()) << s.at("name");
        EXPECT_TRUE(s["echo_density"]["late_mean"].is_number()) << s.at("name");
        // The presets' JSON keeps out the long profiles.
        EXPECT_FALSE(s["echo_density"].contains("profile"));
        // The comparison adds 1 when true and 0 when false.
        leftLonger += s["per_channel"][0]["bands"][0]["t30_s"].get<double>() >
                      s["per_channel"][1]["bands"][0]["t30_s"].get<double>();
    }
    // A majority is not asked of every preset, only five of them, but it shows that the channels
    // really are measured apart: the same figures for both would count 0.
    EXPECT_GE(leftLonger, 5u);

    const RunResult table = Qvhost({"presets", kReverb});
    // The text around "left" and "right" includes the column spacing, so a change to the table's
    // layout must be made here too.
    for (const char* text : {"in stereo on the reverberation alone", "  left  right  ",
                             "corr early", "mixing (ms)"}) {
        EXPECT_NE(table.out.find(text), std::string::npos) << text << "\n" << table.out;
    }
    const RunResult refused = Qvhost({"presets", kReverb, "--channels", "3"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--channels must be 1 or 2"), std::string::npos);
}

// Reads the chart back through cairo, which proves that the file is a complete PNG of the fixed
// size; what is drawn on it is not examined.
TEST_F(Presets, DrawsEveryDecayOnOneChart) {
    const RunResult run = Qvhost({"presets", kReverb, "--png", PathOf("presets.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    cairo_surface_t* image = cairo_image_surface_create_from_png(PathOf("presets.png").c_str());
    // On failure cairo returns a surface in an error state, not a null pointer, so the status has
    // to be checked before the size means anything.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1200);
    EXPECT_EQ(cairo_image_surface_get_height(image), 800);
    cairo_surface_destroy(image);
}

// The expected sound comes from values read inside the test and passed as --set, so --preset is
// checked against a path that does not use it.
TEST_F(Presets, RenderTakesAPresetInAnySpellingAndSetOverridesIt) {
    qvcli::EffectSession session(kReverb, "");
    const auto sliders = qvcli::DescribeSliders(session.NewInstance()->Definitions());
    const qvcli::Preset hall = qvcli::FindPreset("hall", session.GetEffect(), sliders);
    const qvcli::Preset large = qvcli::FindPreset("large hall", session.GetEffect(), sliders);

    // A built-in preset sets every slider, so no default enters here and the two renders must
    // match to the byte.
    const std::string bySet = Rendered("set.wav", SetArguments(large.values));
    // Case does not count in a preset's name, and an underscore stands for the space in "large
    // hall".
    EXPECT_EQ(Rendered("preset.wav", {"--preset", "LARGE_hall"}), bySet);
    // A different preset must sound different, or the equality above could hold with the name
    // ignored.
    EXPECT_NE(Rendered("hall.wav", {"--preset", "Hall"}), bySet);

    qvcli::PresetValues changed = hall.values;
    // The reference matters: the new decay is written into the copy, and hall keeps its own.
    for (auto& [name, value] : changed) {
        if (name == "decay") value = 33;
    }
    // Only decay gives way to --set; the other values must still be those of the preset. Were the
    // preset applied last, hall's own decay would be heard instead of 33.
    EXPECT_EQ(Rendered("over.wav", {"--preset", "hall", "--set", "decay=33"}),
              Rendered("changed.wav", SetArguments(changed)));
}

// Follows a preset through saving and loading, then saves over the same file twice: once with good
// values, once with a bad one.
TEST_F(Presets, SaveWritesAPresetFileThatRenderReadsBack) {
    const RunResult save = Qvhost({"presets", kReverb, "--save", PathOf("mine.json"), "--preset",
                                   "chamber", "--set", "wet-out=55"});
    ASSERT_EQ(save.status, 0) << save.err;
    const nlohmann::json j = nlohmann::json::parse(ReadBytes(PathOf("mine.json")));
    EXPECT_EQ(j.at("effect"), "KELO Aud Reverb");
    // The file holds the full set of sliders, not only the one changed by --set.
    EXPECT_EQ(j.at("sliders").size(), 6u);
    EXPECT_EQ(j["sliders"].at("wet-out"), 55.0);
    // The name ends in .json, so --preset takes it as a file. Equal bytes show that no value lost
    // digits on its way through the JSON.
    EXPECT_EQ(Rendered("file.wav", {"--preset", PathOf("mine.json")}),
              Rendered("named.wav", {"--preset", "chamber", "--set", "wet-out=55"}));

    // Without --preset the others keep their defaults; a failed save leaves the file as it was.
    ASSERT_EQ(Qvhost({"presets", kReverb, "--save", PathOf("mine.json"), "--set", "decay=40"})
                  .status,
              0);
    const nlohmann::json defaults = nlohmann::json::parse(ReadBytes(PathOf("mine.json")));
    // 100 is the slider's default; nothing of the chamber saved earlier in this file is carried
    // over.
    EXPECT_EQ(defaults["sliders"].at("reverb-time"), 100.0);
    EXPECT_EQ(defaults["sliders"].at("decay"), 40.0);
    const std::string before = ReadBytes(PathOf("mine.json"));
    // Decay ends at 100, so 400 is refused, and the next check shows that this happens without
    // touching the file.
    EXPECT_EQ(Qvhost({"presets", kReverb, "--save", PathOf("mine.json"), "--set", "decay=400"})
                  .status,
              2);
    EXPECT_EQ(ReadBytes(PathOf("mine.json")), before);
}

// Covers names that match nothing, files with one fault each, and options that do not belong
// together.
TEST_F(Presets, RefusesWhatIsNoPresetWithAClearMessage) {
    WriteBytes(PathOf("unknown.json"), R"({"sliders": {"loudness": 3}})");
    WriteBytes(PathOf("range.json"), R"({"sliders": {"Decay": 140}})");
    WriteBytes(PathOf("text.json"), R"({"sliders": {"decay": "high"}})");
    WriteBytes(PathOf("broken.json"), R"({"sliders": )");
    WriteBytes(PathOf("other.json"), R"({"effect": "KELO Aud Delay", "sliders": {}})");
    // A near miss such as larg-hal gets a suggestion, while cathedral, close to nothing, gets the
    // list of names. The last case is refused because a preset holds one number per slider, not
    // values that change over time.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"render", kReverb, PathOf("in.wav"), PathOf("o.wav"), "--preset", "larg-hal"},
         "did you mean 'large-hall'?"},
        {{"ir", kReverb, "--preset", "cathedral"}, "presets: small-room, room,"},
        {{"render", kReverb, PathOf("in.wav"), PathOf("o.wav"), "--preset", PathOf("unknown.json")},
         "unknown slider 'loudness'"},
        {{"ir", kReverb, "--preset", PathOf("range.json")}, "decay 140 is out of range"},
        {{"ir", kReverb, "--preset", PathOf("text.json")}, "the value of 'decay' is no number"},
        {{"ir", kReverb, "--preset", PathOf("broken.json")}, "is no preset"},
        {{"ir", kReverb, "--preset", PathOf("other.json")}, "is a preset for \"KELO Aud Delay\""},
        {{"ir", kReverb, "--preset", PathOf("missing.json")}, "cannot read the preset file"},
        {{"presets", kReverb, "--set", "decay=3"}, "go with --save"},
        {{"presets", kReverb, "--save", PathOf("k.json"), "--set", "decay=3@0,4@1s"},
         "no keyframes"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qvhost(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Checked once after the loop, which covers the refused renders and the refused save together.
    EXPECT_FALSE(std::filesystem::exists(PathOf("o.wav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("k.json")));
}

// What a hostile preset file holds is refused at once and shown safely: nothing is read from a
// device or FIFO, a slip names its line and column, control bytes are escaped, a long key cut.
TEST_F(Presets, HostileFilesAndEmptyNamesAreRefusedWithTheirReason) {
    // Opening a FIFO to read waits until someone writes, so a program that did not look at the
    // file type first would hang here. /dev/zero, used below, would never end.
    ASSERT_EQ(mkfifo(PathOf("fifo.json").c_str(), 0600), 0);
    // 2^20 + 1 = 1048577 bytes, one more than the limit.
    WriteBytes(PathOf("huge.json"), std::string((1 << 20) + 1, ' '));
    // The comma before the closing brace is the slip; that brace is the 26th character of the
    // second line, which is the column expected below.
    WriteBytes(PathOf("slip.json"), "{\n  \"sliders\": {\"decay\": 5,}\n}");
    // 1e400 is beyond the largest double, about 1.8e308; the number begins at column 23.
    WriteBytes(PathOf("overflow.json"), "{\"sliders\": {\"decay\": 1e400}}");
    // In a raw string the escapes reach the JSON parser as written, and it turns them into a real
    // zero byte and a real escape byte inside the key. The message must show both as \x00 and
    // \x1b, and must not stop at the zero byte.
    WriteBytes(PathOf("escape.json"), R"({"sliders": {"a\u0000b\u001b[31m": 1}})");
    WriteBytes(PathOf("long.json"), R"({"sliders": {")" + std::string(5000, 'k') + R"(": 1}})");
    const std::string in = PathOf("in.wav");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"ir", kReverb, "--preset", PathOf("fifo.json")}, "fifo.json: is no regular file"},
        {{"ir", kReverb, "--preset", "/dev/zero"}, "/dev/zero: is no regular file"},
        {{"ir", kReverb, "--preset", PathOf("huge.json")}, "(at most 1 MB)"},
        {{"ir", kReverb, "--preset", PathOf("slip.json")},
         "slip.json: is no preset: line 2, column 26: syntax error"},
        {{"ir", kReverb, "--preset", PathOf("overflow.json")},
         "overflow.json: is no preset: line 1, column 23: number overflow parsing '1e400'"},
        {{"ir", kReverb, "--preset", PathOf("escape.json")},
         "unknown slider 'a\\x00b\\x1b[31m' (sliders:"},
        {{"ir", kReverb, "--preset", PathOf("long.json")}, "k... (5000 bytes)' (sliders:"},
        {{"render", kReverb, in, PathOf("o.wav"), "--preset", ""}, "--preset: the name is empty"},
        {{"ir", kReverb, "--preset", ""}, "--preset: the name is empty"},
        {{"presets", kReverb, "--save", ""}, "--save: the name is empty"},
        {{"presets", kReverb, "--save", PathOf("p.json"), "--preset", ""}, "the name is empty"},
        {{"presets", kReverb, "--save", "noext"}, "end it in .json or give a path with a '/'"},
        {{"presets", kReverb, "--save", PathOf("p.json"), "--json"}, "--save only writes"},
        {{"presets", kReverb, "--save", "/dev/full"}, "/dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        const RunResult run = Qvhost(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 300);
        // Holds for every case, but it is the 5000-byte key that would break it if it were printed
        // in full.
        EXPECT_LT(run.err.size(), 400u) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("o.wav")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("p.json")));
    // A relative name, so it is looked for in the working directory and not in the test's folder.
    EXPECT_FALSE(std::filesystem::exists("noext"));
}

// Keys name sliders in any spelling; the last in the file wins, whatever the bytes' order,
// with a warning; the effect's name is matched in any case, as --effect is.
TEST_F(Presets, RepeatedKeysTakeTheLastInTheFileAndSayWhich) {
    // Sorted by bytes, "Wet Out" comes before "wet_out", as W is 0x57 and w is 0x77, so a reader
    // that goes through sorted keys would end with 50. In the order of the file the last value is
    // 20.
    WriteBytes(PathOf("dup.json"),
               R"({"effect": "kelo aud REVERB", "sliders": {"wet_out": 50, "Wet Out": 20}})");
    const RunResult save = Qvhost({"presets", kReverb, "--save", PathOf("saved.json"), "--preset",
                                   PathOf("dup.json")});
    ASSERT_EQ(save.status, 0) << save.err;
    // The whole of stderr is compared: one warning that quotes both keys as spelled and gives the
    // value that counts.
    EXPECT_EQ(save.err, "qvhost: warning: " + PathOf("dup.json") +
                            ": 'wet_out' and 'Wet Out' both set wet-out; the last, 20, counts\n");
    EXPECT_EQ(nlohmann::json::parse(ReadBytes(PathOf("saved.json")))["sliders"].at("wet-out"),
              20.0);
    // Here a key is repeated exactly, with another spelling between. If the second "decay" only
    // replaced the value at the first one's place, "Decay" would come last and 30 would win; 55 is
    // right.
    WriteBytes(PathOf("same.json"), R"({"sliders": {"decay": 60, "Decay": 30, "decay": 55}})");
    // A user's preset file may set a single slider, unlike the effect's own presets; the others
    // stay at their defaults, just as with --set alone.
    EXPECT_EQ(Rendered("same.wav", {"--preset", PathOf("same.json")}),
              Rendered("set.wav", {"--set", "decay=55"}));
}

}  // namespace
}  // namespace clitest
