// The bundles qvhost lv2 writes, through the LV2 tools of Debian's lilv-utils and sordi:
// lv2ls lists them, lv2info describes every slider, sord_validate passes the Turtle against the
// LV2 schemas, and lv2apply renders exactly what qvhost renders at draft quality.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "TestHost.h"
#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;
using clitest::RunResult;

// The tests drive qvhost and the LV2 command-line tools as child processes and judge them by exit
// status, output text, written files and rendered samples; the metadata tests also load a bundle
// into this process through TestHost. Bundles are found through LV2_PATH, which is state of the
// whole process: the fixture sets it to the build's bundles, and a test that needs its own
// overwrites it before starting a tool. The order is the same throughout: write the bundle, make
// it findable, then read it back and compare. Expected values come from qvhost's own JSON and
// renders where it can supply them, and from literals otherwise.
const std::string kFailFixture = std::string(QV_FIXTURES_DIR) + "/fail-on-slider.qvx";

class BundleTools : public clitest::CliTest {
protected:
    // gtest builds a new fixture for each test, so a test that points LV2_PATH elsewhere does not
    // affect the next one. The last argument, 1, replaces a value inherited from the shell.
    BundleTools() { setenv("LV2_PATH", QV_LV2_DIR, 1); }

    // `qvhost lv2 EFFECT <test folder> extra...`, expected to succeed.
    void WriteBundle(const std::string& effect, const std::vector<std::string>& extra = {}) {
        // The output folder is the test's own folder; qvhost creates the bundle inside it under a
        // name taken from the effect, such as qv-fail-on-slider.lv2.
        std::vector<std::string> args = {"lv2", effect, dir_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = Qvhost(args);
        // A failed ASSERT leaves this helper only. The calling test carries on and then also fails
        // at whatever it reads from the bundle.
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // sord_validate's verdict on a bundle's Turtle, with the schemas lv2-dev installs.
    std::string Validate(const fs::path& bundle) const {
        // sord_validate judges the files it is given as one set of statements, so the vocabularies
        // a bundle refers to have to be passed along with the bundle itself.
        std::vector<std::string> args = {
            "/usr/lib/lv2/core.lv2/lv2core.ttl", "/usr/lib/lv2/units.lv2/units.ttl",
            "/usr/lib/lv2/state.lv2/state.ttl", "/usr/lib/lv2/log.lv2/log.ttl",
            "/usr/lib/lv2/urid.lv2/urid.ttl", "/usr/lib/lv2/presets.lv2/presets.ttl",
            "/usr/lib/lv2/worker.lv2/worker.ttl", "/usr/lib/lv2/port-groups.lv2/port-groups.ttl",
            "/usr/lib/lv2/port-props.lv2/port-props.ttl"};
        // A missing folder makes the iterator throw, which gtest reports as a failure of the test.
        // The unspecified order of the entries does not matter, as the files are judged together.
        for (const auto& schema : fs::directory_iterator("/usr/lib/lv2/schemas.lv2")) {
            if (schema.path().extension() == ".ttl") args.push_back(schema.path().string());
        }
        // The filter keeps the bundle's other files, such as qvx-bridge.conf and the effect's
        // library, away from the Turtle parser.
        for (const auto& file : fs::directory_iterator(bundle)) {
            if (file.path().extension() == ".ttl") args.push_back(file.path().string());
        }
        // The exit status is left to the callers' text search: they look for "Found 0 errors",
        // which is absent when the tool could not run and does not match a count such as "Found 10
        // errors". Joining both streams makes it irrelevant which one carries the verdict.
        const RunResult run = Run("sord_validate", args);
        return run.out + run.err;
    }
};

TEST_F(BundleTools, Lv2lsListsTheStereoAndMonoPlugins) {
    const RunResult run = Run("lv2ls", {});
    ASSERT_EQ(run.status, 0) << run.err;
    // The mono URI is the stereo one with "-mono" appended, so without the newline the mono line
    // alone would satisfy the search for the stereo plugin.
    EXPECT_NE(run.out.find(kReverbUri + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(kReverbMonoUri + "\n"), std::string::npos) << run.out;
}

TEST_F(BundleTools, Lv2infoShowsEverySliderWithItsSliderRangeAndDefault) {
    const RunResult info = Qvhost({"info", clitest::kReverb, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto sliders = nlohmann::json::parse(info.out)["sliders"];
    // Fixes the number of comparisons below; with an empty list the loop would pass without
    // checking a slider.
    ASSERT_EQ(sliders.size(), 6u);
    for (const std::string& uri : {kReverbUri, kReverbMonoUri}) {
        const RunResult run = Run("lv2info", {uri});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& slider : sliders) {
            // Positions count from 1 and LV2 port indices from 0: the slider at position 1 is
            // looked up as "Port 0:".
            const int index = slider["position"].get<int>() - 1;
            // The colon ends the number, so "Port 1:" cannot be found in "Port 10:".
            const auto port = run.out.find("Port " + std::to_string(index) + ":");
            ASSERT_NE(port, std::string::npos) << run.out;
            // A port's description ends at a blank line. For a last port without one, find returns
            // npos and substr cuts the huge length down to the end of the text.
            const std::string block = run.out.substr(port, run.out.find("\n\n", port) - port);
            char expected[256];
            // This repeats lv2info's layout, tabs included, so the four values must stand on
            // consecutive lines of the same port. %f prints six decimals, so 300 is expected as
            // 300.000000, in the slider's own range and not a 0 to 1 one.
            std::snprintf(expected, sizeof expected,
                          "Name:        %s\n\t\tMinimum:     %f\n\t\tMaximum:     %f\n\t\t"
                          "Default:     %f",
                          slider["name"].get<std::string>().c_str(),
                          slider["sliderMin"].get<double>(), slider["sliderMax"].get<double>(),
                          slider["default"].get<double>());
            EXPECT_NE(block.find(expected), std::string::npos) << block;
        }
    }
}

TEST_F(BundleTools, TurtlePassesTheLv2Schemas) {
    EXPECT_NE(Validate(fs::path(QV_LV2_DIR) / "kelo-aud-reverb.lv2").find("Found 0 errors"),
              std::string::npos);
    // An effect whose names hold quotes, a backslash and a byte that is no UTF-8.
    WriteBundle(kFailFixture);
    const std::string verdict = Validate(dir_ / "qv-fail-on-slider.lv2");
    EXPECT_NE(verdict.find("Found 0 errors"), std::string::npos) << verdict;
}

// What a host shows of the plug-ins, read back through lilv: a name that says which effect
// it is, the maintainer (the about text's copyright holder, or --maintainer), a license only
// when given, the sliders' own ranges, units, no port property (Ardour would not automate a
// port marked expensive), and the audio ports in a stereo or mono group.
TEST_F(BundleTools, LilvReadsTheMetadataAHostShows) {
    // A URI of its own tells this bundle's plugins from those of the build's bundle, which the
    // same loop checks with the default texts.
    const std::string givenUri = "urn:qvhost:test-reverb";
    WriteBundle(clitest::kReverb, {"--maintainer", "Kelo \"K\" Team", "--license",
                                   "https://example.org/licence", "--uri", givenUri});
    const auto uriNode = [](LilvWorld* world, const char* uri) { return lilv_new_uri(world, uri); };
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "--maintainer and --license" : "the build's bundle");
        TestHost host(given ? (dir_ / "kelo-aud-reverb.lv2").string() : std::string());
        LilvWorld* world = host.World();
        const std::string stereo = given ? givenUri : kReverbUri;
        for (const std::string& uri : {stereo, stereo + "-mono"}) {
            SCOPED_TRACE(uri);
            const LilvPlugin* plugin = host.Plugin(uri);
            const bool mono = uri != stereo;
            // Nodes from lilv's get and new calls used here belong to the caller and are freed one
            // by one, while lilv_nodes_get_first lends a node that goes with its collection.
            LilvNode* name = lilv_plugin_get_name(plugin);
            EXPECT_STREQ(lilv_node_as_string(name),
                         mono ? "Reverb (KELO Aud Reverb, mono)" : "Reverb (KELO Aud Reverb)");
            lilv_node_free(name);
            LilvNode* author = lilv_plugin_get_author_name(plugin);
            ASSERT_NE(author, nullptr);
            EXPECT_STREQ(lilv_node_as_string(author),
                         given ? "Kelo \"K\" Team" : "The Reverb developers");
            lilv_node_free(author);
            LilvNode* licenseProperty = uriNode(world, "http://usefulinc.com/ns/doap#license");
            LilvNodes* licenses = lilv_plugin_get_value(plugin, licenseProperty);
            // A null collection and an empty one both count as no license. The comparison with
            // `given` therefore demands exactly one license with the option and not one without
            // it.
            EXPECT_EQ(licenses != nullptr && lilv_nodes_size(licenses) == 1, given);
            if (given && licenses != nullptr) {
                EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(licenses)),
                             "https://example.org/licence");
            }
            lilv_nodes_free(licenses);
            lilv_node_free(licenseProperty);

            const uint32_t ports = lilv_plugin_get_num_ports(plugin);
            // lilv fills these arrays by port index for the whole plugin, audio ports included, so
            // they need room for `ports` values and not just for the six sliders.
            std::vector<float> low(ports), high(ports), initial(ports);
            lilv_plugin_get_port_ranges_float(plugin, low.data(), high.data(), initial.data());
            const std::vector<float> expectedHigh = {300, 100, 100, 100, 100, 100};
            // Ports 0 to 5 are the sliders; the audio ports behind them have no range to compare.
            EXPECT_EQ(std::vector<float>(high.begin(), high.begin() + 6), expectedHigh);
            LilvNode* property = uriNode(world, LV2_CORE__portProperty);
            LilvNode* unit = uriNode(world, "http://lv2plug.in/ns/extensions/units#unit");
            LilvNode* group = uriNode(world, "http://lv2plug.in/ns/ext/port-groups#group");
            LilvNode* designation = uriNode(world, LV2_CORE__designation);
            for (uint32_t i = 0; i < ports; ++i) {
                const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
                LilvNodes* properties = lilv_port_get_value(plugin, port, property);
                // lilv returns null when a port has no value for the predicate, so this holds for
                // slider and audio ports alike.
                EXPECT_EQ(properties, nullptr) << i;
                lilv_nodes_free(properties);
                LilvNodes* units = lilv_port_get_value(plugin, port, unit);
                if (i < 6) {
                    ASSERT_NE(units, nullptr) << i;
                    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)),
                                 i == 0 ? "http://lv2plug.in/ns/extensions/units#ms"
                                        : "http://lv2plug.in/ns/extensions/units#pc");
                } else {
                    LilvNode* groupOf = lilv_port_get(plugin, port, group);
                    LilvNode* side = lilv_port_get(plugin, port, designation);
                    ASSERT_TRUE(groupOf != nullptr && side != nullptr) << i;
                    // The inputs follow the sliders directly: stereo has inputs 6 and 7 and
                    // outputs 8 and 9, mono has input 6 and output 7.
                    const bool input = i < 6 + (mono ? 1u : 2u);
                    // The right side is a std::string, so this compares text and not pointers.
                    // Group URIs extend the plugin's own URI, which keeps the stereo and mono
                    // groups apart.
                    EXPECT_EQ(lilv_node_as_uri(groupOf),
                              uri + (input ? "-group-in" : "-group-out"));
                    // Counted from port 6, even offsets are left and odd ones right: 6 and 8 left,
                    // 7 and 9 right. Mono ignores this and expects the center.
                    const bool left = (i - 6) % 2 == 0;
                    EXPECT_STREQ(lilv_node_as_uri(side),
                                 mono ? "http://lv2plug.in/ns/ext/port-groups#center"
                                 : left ? "http://lv2plug.in/ns/ext/port-groups#left"
                                        : "http://lv2plug.in/ns/ext/port-groups#right");
                    lilv_node_free(groupOf);
                    lilv_node_free(side);
                }
                lilv_nodes_free(units);
            }
            for (LilvNode* node : {property, unit, group, designation}) lilv_node_free(node);
        }
    }
    // The maintainer's name contains quotes, which must be escaped for the Turtle to stay valid.
    const std::string verdict = Validate(dir_ / "kelo-aud-reverb.lv2");
    EXPECT_NE(verdict.find("Found 0 errors"), std::string::npos) << verdict;
    // A space cannot stand in a URI. The refusal has to name the option, so that the user knows
    // which argument to correct.
    const RunResult refused = Qvhost({"lv2", clitest::kReverb, PathOf("refused"), "--license",
                                      "not a uri"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--license"), std::string::npos) << refused.err;
}

// What qvhost lv2 finds out by running the effect: whether it renders without allocating (the
// bundle promises hard real-time only then) and which sliders it fixes when a pass starts.
TEST_F(BundleTools, TheEffectsOwnBehaviourDecidesHardRealTimeAndFreshPasses) {
    struct Case {
        std::string effect;
        std::string bundle;
        std::string uri;
        bool hardRealTime;
        std::string newPass;  // the line of qvx-bridge.conf
    };
    const std::vector<Case> cases = {
        {clitest::kReverb, "kelo-aud-reverb", kReverbUri, true, "new-pass=1"},
        {std::string(QV_FIXTURES_DIR) + "/c-gain.qvx", "qvx-c-gain", "urn:qvhost:QVX%20C%20Gain",
         true, "new-pass="},
        {std::string(QV_FIXTURES_DIR) + "/broken-allocates-every-render.qvx", "qv-test-gain",
         "urn:qvhost:QV%20Test%20Gain", false, "new-pass="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const RunResult run = Qvhost({"lv2", c.effect, dir_.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // Comparing two truth values catches both errors: a notice that is missing for the
        // allocating effect, and one printed for an effect that does not allocate. Such an effect
        // still gets its bundle, as the status above shows.
        EXPECT_EQ(run.out.find("not hard real-time") == std::string::npos, c.hardRealTime)
            << run.out;
        const fs::path bundle = dir_ / (c.bundle + ".lv2");
        const std::string config = clitest::ReadBytes((bundle / "qvx-bridge.conf").string());
        // The newlines on both sides match a whole line, so an expected "new-pass=" with no slider
        // is not satisfied by "new-pass=1".
        EXPECT_NE(config.find("\n" + c.newPass + "\n"), std::string::npos) << config;
        TestHost host(bundle.string());
        for (const std::string& uri : {c.uri, c.uri + "-mono"}) {
            LilvNodes* features = lilv_plugin_get_optional_features(host.Plugin(uri));
            LilvNode* hardRt = lilv_new_uri(host.World(), LV2_CORE__hardRTCapable);
            // The feature must be present or absent just as the flag says, in the stereo and in
            // the mono plugin, since both stand for the same effect.
            EXPECT_EQ(lilv_nodes_contains(features, hardRt), c.hardRealTime) << uri;
            lilv_node_free(hardRt);
            lilv_nodes_free(features);
        }
    }
}

// One render described twice. `controls` and `settings` must hold the same values, in the two
// spellings of a slider: reverb_time as a port symbol, reverb-time for --set. `channels` must fit
// the plugin behind `uri`, 2 for stereo and 1 for "-mono", because the input file is made with it.
struct ApplyCase {
    const char* name;
    std::string effect;
    std::string uri;
    int channels;
    std::vector<std::pair<std::string, std::string>> controls;  // LV2 symbol, value
    std::vector<std::string> settings;                           // the same for qvhost
};

TEST_F(BundleTools, Lv2applyRendersExactlyWhatQvhostRendersAtDraftQuality) {
    const std::string preload = QV_SANITIZER_PRELOAD;
    // A sanitized library needs the sanitizer's run-time loaded first in its process, and lv2apply
    // is not built with it. Without a run-time to preload, the plugin could not be loaded there.
    if (QV_SANITIZED && preload.empty()) {
        GTEST_SKIP() << "no sanitizer run-time to preload into lv2apply";
    }
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    // Copied at once, because a later setenv may invalidate the pointer getenv returned.
    const std::string savedAsanOptions = asanOptions != nullptr ? asanOptions : "";
    ASSERT_EQ(Qvhost({"lv2", kFailFixture, PathOf("bundles")}).status, 0);
    // Both folders are needed: the cases use the build's reverb and the fixture bundle just
    // written.
    setenv("LV2_PATH", (std::string(QV_LV2_DIR) + ":" + PathOf("bundles")).c_str(), 1);
    const std::string fixtureUri = "urn:qvhost:QV%20Fail%20On%20Slider";

    const std::vector<ApplyCase> cases = {
        {"defaults", clitest::kReverb, kReverbUri, 2, {}, {}},
        {"hall",
         clitest::kReverb,
         kReverbUri,
         2,
         {{"reverb_time", "300"}, {"wet_out", "35"}, {"brightness", "60"}},
         {"--set", "reverb-time=300", "--set", "wet-out=35", "--set", "brightness=60"}},
        {"mono",
         clitest::kReverb,
         kReverbMonoUri,
         1,
         {{"decay", "80"}, {"dry_out", "0"}},
         {"--set", "decay=80", "--set", "dry-out=0"}},
        // An effect that asks for a lead-in before frame 0, and one that starts late.
        {"lead-in",
         kFailFixture,
         fixtureUri,
         2,
         {{"start_offset", "-100"}},
         {"--set", "start-offset=-100"}},
        {"late start",
         kFailFixture,
         fixtureUri + "-mono",
         1,
         {{"start_offset", "150"}},
         {"--set", "start-offset=150"}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = PathOf(std::string(c.name) + ".wav");
        const clitest::Sound input =
            clitest::Burst(SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels, 1.0);
        clitest::WriteSound(in, input);
        std::vector<std::string> apply = {"-i", in, "-o", PathOf("lv2.wav")};
        for (const auto& [symbol, value] : c.controls) {
            apply.insert(apply.end(), {"-c", symbol, value});
        }
        apply.push_back(c.uri);
        // The preload is set for the lv2apply run alone; the qvhost runs further down would
        // otherwise inherit it.
        if (!preload.empty()) {
            setenv("LD_PRELOAD", preload.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // lv2apply's own are not ours
        }
        const RunResult run = Run("lv2apply", apply);
        // Restored before the status is asserted, since a failing ASSERT leaves the test and would
        // keep the preload set for later ones.
        if (!preload.empty()) {
            unsetenv("LD_PRELOAD");
            setenv("ASAN_OPTIONS", savedAsanOptions.c_str(), 1);
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const clitest::Sound bridged = clitest::ReadSound(PathOf("lv2.wav"));
        EXPECT_EQ(bridged.channels, c.channels);
        // Rules out a plugin that merely passes its input through.
        EXPECT_NE(bridged.samples, input.samples);
        // lv2apply runs one frame at a time; with constant sliders the block size is no matter.
        for (const char* block : {"1", "4096"}) {
            // Each block size renders the same input to the same file again, so the comparison has
            // to read it before the next round.
            std::vector<std::string> render = {"render", c.effect, in, PathOf("qvhost.wav"), "-q",
                                               "--quality", "draft", "--block", block};
            render.insert(render.end(), c.settings.begin(), c.settings.end());
            const RunResult rendered = Qvhost(render);
            ASSERT_EQ(rendered.status, 0) << rendered.err;
            // Exact equality without a tolerance. The float WAV input reaches both programs
            // without rounding to integers.
            EXPECT_EQ(bridged.samples, clitest::ReadSound(PathOf("qvhost.wav")).samples)
                << "--block " << block;
        }
    }
}

TEST_F(BundleTools, UriOptionNamesThePluginsAndUnsafeUrisAreRefused) {
    WriteBundle(kFailFixture, {"--uri", "http://example.org/plugins/fail#it"});
    // With the test's folder as the whole search path, the list can be compared in full: two
    // plugins and nothing else. "-mono" is appended even behind a fragment, giving "#it-mono".
    setenv("LV2_PATH", dir_.c_str(), 1);
    const RunResult list = Run("lv2ls", {});
    EXPECT_EQ(list.out,
              "http://example.org/plugins/fail#it\nhttp://example.org/plugins/fail#it-mono\n");

    // Each string breaks one rule: no scheme, a space, a closing bracket that would end a Turtle
    // URI early, a quote, a newline with brackets, a percent sign without hex digits, a scheme
    // starting with a digit, and bytes outside ASCII.
    for (const char* uri : {"no-scheme", "urn:two words", "urn:a>b", "urn:a\"b", "urn:a\n<b>",
                            "http://x/%zz", "1urn:a", "urn:caf\xC3\xA9"}) {
        SCOPED_TRACE(uri);
        const RunResult run = Qvhost({"lv2", kFailFixture, PathOf("refused"), "--uri", uri});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--uri"), std::string::npos) << run.err;
        // The URI has to be checked before the output folder is created, so a refusal leaves
        // nothing behind.
        EXPECT_FALSE(fs::exists(PathOf("refused")));
    }
}

TEST_F(BundleTools, ABundleOfQvhostsIsReplacedAnythingElseIsLeftAlone) {
    WriteBundle(kFailFixture);
    // The second run meets the first one's bundle and must replace it; the listing then shows one
    // entry, with no backup or temporary folder beside it.
    WriteBundle(kFailFixture);
    EXPECT_EQ(Files(), std::vector<std::string>{"qv-fail-on-slider.lv2"});

    // A folder with the very name the reverb's bundle would get, but with a user's file in it.
    fs::create_directory(PathOf("kelo-aud-reverb.lv2"));
    clitest::WriteBytes(PathOf("kelo-aud-reverb.lv2/mine.txt"), "keep");
    const RunResult run = Qvhost({"lv2", clitest::kReverb, dir_.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no bundle written by qvhost"), std::string::npos) << run.err;
    EXPECT_EQ(clitest::ReadBytes(PathOf("kelo-aud-reverb.lv2/mine.txt")), "keep");
    // The refused run must neither add files to the test's folder nor remove the fixture bundle
    // written earlier.
    EXPECT_EQ(Files(), (std::vector<std::string>{"kelo-aud-reverb.lv2", "qv-fail-on-slider.lv2"}));
}

}  // namespace
}  // namespace lv2test
