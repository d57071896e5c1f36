// scan and info, as text and as JSON, from what the effect registers and defines.
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <quorvane/qvx.h>

#include "CliTestSupport.h"

namespace clitest {
namespace {

using nlohmann::json;

// The displayed name and the match name must both appear in the text listing, while the JSON form
// is checked field by field.
TEST_F(CliTest, ScanListsTheRegisteredEffect) {
    const RunResult text = Qvhost({"scan", QV_EFFECTS_DIR});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Reverb"), std::string::npos);
    EXPECT_NE(text.out.find("KELO Aud Reverb"), std::string::npos);

    // A folder and the path of one library are both accepted by scan, and both must give the same
    // one-element array.
    for (const std::string& path : {std::string(QV_EFFECTS_DIR), kReverb}) {
        const RunResult run = Qvhost({"scan", path, "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json effects = json::parse(run.out);
        // This has to be an ASSERT: effects is const, and indexing a const json array past its end
        // is undefined behaviour, not a clean failure.
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0]["displayName"], "Reverb");
        EXPECT_EQ(effects[0]["matchName"], "KELO Aud Reverb");
        EXPECT_EQ(effects[0]["category"], "Audio");
        // The whole key is reported next to the readable category, which here equals the text
        // after the equals sign, Audio.
        EXPECT_EQ(effects[0]["categoryKey"],
                  "$$$/Stagework/FiltersAndEffects/Category/Audio=Audio");
        EXPECT_EQ(effects[0]["entryPoint"], QVX_ENTRY_POINT_NAME);
    }
}

// A folder with broken libraries still lists the good ones, reports each bad one and fails.
TEST_F(CliTest, ScanReportsLibrariesThatAreNoEffects) {
    // The exit status reports the bad libraries while standard output stays pure JSON. A
    // diagnostic printed there would make json::parse throw and fail the test.
    const RunResult run = Qvhost({"scan", QV_FIXTURES_DIR, "--json"});
    EXPECT_EQ(run.status, 2);
    const json effects = json::parse(run.out);
    EXPECT_FALSE(effects.empty());
    // Only the file names are looked for, so neither the wording nor the order of the reports is
    // fixed here.
    for (const char* bad : {"not-a-library.qvx", "no-data-entry.qvx", "no-entry-point.qvx"}) {
        EXPECT_NE(run.err.find(bad), std::string::npos) << bad << "\n" << run.err;
    }
}

// A truncated copy next to a whole one shows that scan carries on after the bad file, while info
// and render, which are given that file alone, refuse it.
TEST_F(CliTest, LibraryCutShortIsReportedAndTheOthersListed) {
    const std::string whole = ReadBytes(kReverb);
    WriteBytes(PathOf("good.qvx"), whole);
    // The copy keeps the first 10000 bytes. The library must be longer than that, because substr
    // would otherwise return all of it and nothing would be cut.
    WriteBytes(PathOf("cut.qvx"), whole.substr(0, 10000));
    const RunResult run = Qvhost({"scan", dir_.string(), "--json"});
    EXPECT_EQ(run.status, 2);
    const json effects = json::parse(run.out);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]["file"], PathOf("good.qvx"));
    EXPECT_NE(run.err.find("cut.qvx: not a loadable effect library: cut short"), std::string::npos)
        << run.err;
    // The input is a valid sound, so a missing input cannot be the reason why render fails below.
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.1));
    // The first element spells out its type because the loop deduces the element type from it; a
    // list of bare braces would not compile.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", PathOf("cut.qvx")},
          {"render", PathOf("cut.qvx"), PathOf("in.wav"), PathOf("out.wav")}}) {
        const RunResult refused = Qvhost(args);
        EXPECT_EQ(refused.status, 2) << args[0];
        EXPECT_NE(refused.err.find("cut short"), std::string::npos) << refused.err;
    }
}

// Root reads everything, so as root the scan runs as nobody.
TEST_F(CliTest, ScanReportsWhatItCouldNotRead) {
    namespace fs = std::filesystem;
    // The scan may run under another user id, which needs to enter and list the test's folder. The
    // add option keeps the bits already set.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add);
    WriteBytes(PathOf("good.qvx"), ReadBytes(kReverb));
    WriteBytes(PathOf("secret.qvx"), ReadBytes(kReverb));
    fs::create_directory(PathOf("locked"));
    WriteBytes(PathOf("locked/hidden.qvx"), ReadBytes(kReverb));
    // Permissions are taken away only after everything is written, since an ordinary user could no
    // longer create hidden.qvx inside a locked folder.
    fs::permissions(PathOf("secret.qvx"), fs::perms::none);
    fs::permissions(PathOf("locked"), fs::perms::none);

    std::vector<std::string> args = {"scan", dir_.string(), "--json"};
    // setpriv switches user and group to 65534, drops the supplementary groups and then executes
    // the program named after its options, so the ordinary permission checks apply to the scan.
    if (geteuid() == 0) {
        const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                   "--regid=65534", "--clear-groups",
                                                   QvhostProgram()};
        // The prefix goes in front, giving setpriv, its options, qvhost, scan, the folder and
        // --json in that order.
        args.insert(args.begin(), asNobody.begin(), asNobody.end());
    }
    // Run takes a complete command line whose first element is the program, whereas Qvhost is
    // given only the arguments.
    const RunResult run = geteuid() == 0 ? Run(args) : Qvhost(args);
    EXPECT_EQ(run.status, 2);
    const json effects = json::parse(run.out);
    // Neither the unreadable library nor the one inside the locked folder may be listed, which
    // leaves good.qvx.
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]["file"], PathOf("good.qvx"));
    EXPECT_NE(run.err.find("cannot read " + PathOf("locked") + ": Permission denied"),
              std::string::npos)
        << run.err;
    // For the file only the path and the colon are checked, not the reason that follows, unlike
    // the folder's message above.
    EXPECT_NE(run.err.find(PathOf("secret.qvx") + ": "), std::string::npos) << run.err;
    // Without access to the folder an ordinary user could not delete what is inside it. secret.qvx
    // needs no such reset, as deleting a file depends on the permissions of its folder.
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
}

// Finding nothing counts as success: the status is 0 and the sentence goes to standard output, not
// to the error stream.
TEST_F(CliTest, ScanOfAFolderWithoutEffectsSaysSo) {
    const RunResult text = Qvhost({"scan", dir_.string()});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "no effects found in " + dir_.string() + "\n");
    const RunResult asJson = Qvhost({"scan", dir_.string(), "--json"});
    // With --json the sentence gives way to an empty array, so a consumer can loop over the result
    // without a special case.
    EXPECT_EQ(json::parse(asJson.out), json::array());
}

TEST_F(CliTest, InfoShowsAboutTextAndSliders) {
    const RunResult run = Qvhost({"info", kReverb, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json info = json::parse(run.out);
    EXPECT_EQ(info["matchName"], "KELO Aud Reverb");
    const std::string about = info["about"];
    // The marker must not reach the user; the next check expects a real line break after the
    // version.
    EXPECT_EQ(about.find("#{cr}"), std::string::npos);
    EXPECT_NE(about.find("Reverb, v1.6\n"), std::string::npos);

    struct Expected {
        const char* name;
        const char* shortName;
        // validMax and sliderMax are separate limits: Reverb Time is valid up to 5000 although its
        // slider ends at 300, and Dry Out reaches 400 against 100.
        double validMax, sliderMax, defaultValue;
        bool percent;
    };
    const Expected expected[] = {
        {"Reverb Time (ms)", "reverb-time", 5000, 300, 100, false},
        {"Diffusion", "diffusion", 100, 100, 75, true},
        {"Decay", "decay", 100, 100, 25, true},
        {"Brightness", "brightness", 100, 100, 10, true},
        {"Dry Out", "dry-out", 400, 100, 90, true},
        {"Wet Out", "wet-out", 400, 100, 10, true},
    };
    const json& sliders = info["sliders"];
    // The loop indexes the const array by the table's size, so a difference in length has to stop
    // the test here.
    ASSERT_EQ(sliders.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        const Expected& e = expected[k];
        // Positions count from 1 while k counts from 0, so Reverb Time at k = 0 has position 1.
        EXPECT_EQ(sliders[k]["position"], k + 1);
        EXPECT_EQ(sliders[k]["name"], e.name);
        EXPECT_EQ(sliders[k]["shortName"], e.shortName);
        EXPECT_EQ(sliders[k]["validMin"], 0.0);
        EXPECT_EQ(sliders[k]["validMax"], e.validMax);
        EXPECT_EQ(sliders[k]["sliderMax"], e.sliderMax);
        EXPECT_EQ(sliders[k]["default"], e.defaultValue);
        EXPECT_EQ(sliders[k]["percent"], e.percent);
    }

    // The match name, the match name in lower case and the display name must all select the same
    // effect, with output identical to the run that names none.
    for (const char* effect : {"KELO Aud Reverb", "kelo aud reverb", "Reverb"}) {
        EXPECT_EQ(Qvhost({"info", kReverb, "--effect", effect, "--json"}).out, run.out) << effect;
    }

    const RunResult text = Qvhost({"info", kReverb});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Copyright"), std::string::npos);
    EXPECT_NE(text.out.find("reverb-time"), std::string::npos);
    // The text form shows the valid range, not the slider's shorter one, which would end at 300.
    EXPECT_NE(text.out.find("0 to 5000"), std::string::npos);
}

}  // namespace
}  // namespace clitest
