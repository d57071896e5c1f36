// The built-in presets in the bundle qvhost lv2 writes: lv2info lists them, and lilv loads each
// preset's state with the port values of the preset table.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include <qvhost/PluginLibrary.h>

#include "TestHost.h"
#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

using clitest::RunResult;

// The tests compare three views of the same presets: qvhost's JSON, the presets file copied into
// the bundle, and the Turtle that lilv and lv2info read. To compare values, the JSON's slider
// names are first translated to port symbols, and each preset's state is then restored into a map
// instead of a running plugin. Descriptions are compared as text, with the measured times rounded
// the way the bundle shows them. A preset's own data has to be loaded into the lilv world before
// its label, comment or state can be read.
class BundlePresets : public clitest::CliTest {
protected:
    BundlePresets() { setenv("LV2_PATH", QV_LV2_DIR, 1); }
};

using PortValues = std::map<std::string, float>;

// lilv calls this once for each port value of a state; `values` is the PortValues map handed to
// lilv_state_restore, not a plugin.
void CollectValue(const char* symbol, void* values, const void* value, uint32_t size,
                  uint32_t type) {
    (void)type;
    // The size is checked before the copy. A mismatch leaves this callback without storing the
    // symbol, so the later map comparison shows it as missing too.
    ASSERT_EQ(size, sizeof(float));
    float v;
    // Copied bytewise because a void pointer promises no alignment for a float.
    std::memcpy(&v, value, sizeof v);
    (*static_cast<PortValues*>(values))[symbol] = v;
}

// Every built-in preset by its label, with the port values `qvhost presets` lists under the
// port symbols; the symbol of a slider is its port's, found by the slider's full name.
std::map<std::string, PortValues> ExpectedPresets(const LilvPlugin* plugin, LilvWorld* world,
                                                  const nlohmann::json& info,
                                                  const nlohmann::json& presets) {
    // Presets name sliders by short name and states by port symbol; the full name, which the JSON
    // and the port share, links the two: "reverb-time" leads to "reverb_time".
    std::map<std::string, std::string> symbolOf;
    for (const auto& slider : info.at("sliders")) {
        LilvNode* name = lilv_new_string(world, slider.at("name").get<std::string>().c_str());
        for (uint32_t p = 0; p < lilv_plugin_get_num_ports(plugin); ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            LilvNode* portName = lilv_port_get_name(plugin, port);
            if (lilv_node_equals(portName, name)) {
                // The symbol node belongs to the port and is not freed, unlike the port's name;
                // its text is copied into the map.
                symbolOf[slider.at("shortName")] =
                    lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            }
            lilv_node_free(portName);
        }
        lilv_node_free(name);
    }
    std::map<std::string, PortValues> expected;
    for (const auto& preset : presets.at("presets")) {
        // Creates the entry even for a preset without sliders, so it is still expected to exist in
        // the bundle.
        PortValues& values = expected[preset.at("name")];
        for (const auto& [name, value] : preset.at("sliders").items()) {
            // at() throws for a slider that matched no port, so it cannot drop out unnoticed. The
            // value is narrowed to float, as the port holds it, which allows exact comparison.
            values[symbolOf.at(name)] = value.get<float>();
        }
    }
    return expected;
}

TEST_F(BundlePresets, LilvLoadsEveryPresetWithTheTablesValuesForStereoAndMono) {
    const RunResult info = Qvhost({"info", clitest::kReverb, "--json"});
    const RunResult listed = Qvhost({"presets", clitest::kReverb, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    ASSERT_EQ(listed.status, 0) << listed.err;
    TestHost host;
    LilvWorld* world = host.World();
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    for (const std::string& uri : {kReverbUri, kReverbMonoUri}) {
        const LilvPlugin* plugin = host.Plugin(uri);
        ASSERT_NE(plugin, nullptr) << uri;
        const auto expected = ExpectedPresets(plugin, world, nlohmann::json::parse(info.out),
                                              nlohmann::json::parse(listed.out));
        // Keeps two empty maps from comparing equal and passing.
        ASSERT_GE(expected.size(), 8u);
        std::map<std::string, PortValues> loaded;
        // Finds the presets that apply to this plugin, so the stereo and the mono URI each need
        // their own links to them.
        LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
        LILV_FOREACH (nodes, i, related) {
            const LilvNode* preset = lilv_nodes_get(related, i);
            // lilv reads the file describing a preset only on request; before this call the label
            // and state queries would find nothing.
            ASSERT_GE(lilv_world_load_resource(world, preset), 0) << lilv_node_as_uri(preset);
            LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
            ASSERT_EQ(lilv_nodes_size(labels), 1u);
            const std::string name = lilv_node_as_string(lilv_nodes_get_first(labels));
            lilv_nodes_free(labels);
            LilvState* state = lilv_state_new_from_world(world, host.UridMap(), preset);
            ASSERT_NE(state, nullptr) << name;
            // Without a plugin instance, restoring just reports the port values to CollectValue.
            // The entry for `name` is created here and filled during the call.
            lilv_state_restore(state, nullptr, CollectValue, &loaded[name], 0, nullptr);
            lilv_state_free(state);
        }
        lilv_nodes_free(related);
        // Comparing whole maps also catches missing or surplus presets, wrong labels and surplus
        // ports.
        EXPECT_EQ(loaded, expected) << uri;
    }
    lilv_node_free(label);
    lilv_node_free(presetClass);

    const RunResult lv2info = Run("lv2info", {kReverbUri});
    ASSERT_EQ(lv2info.status, 0) << lv2info.err;
    // The parsed document needs a name: a range loop over at() of a temporary would refer to a
    // destroyed object.
    const nlohmann::json presets = nlohmann::json::parse(listed.out);
    for (const auto& preset : presets.at("presets")) {
        // lv2info indents each preset's label under "Presets:".
        EXPECT_NE(lv2info.out.find(" " + preset.at("name").get<std::string>() + "\n"),
                  std::string::npos)
            << lv2info.out;
    }
}

// The bundle's copy of the library keeps its presets beside it, so it lists them as the
// original does.
TEST_F(BundlePresets, TheBundlesLibraryCarriesThePresetsFile) {
    const std::string bundle = std::string(QV_LV2_DIR) + "/kelo-aud-reverb.lv2/";
    // Byte for byte, so the copy may not be reformatted.
    EXPECT_EQ(clitest::ReadBytes(bundle + "kelo-aud-reverb.presets.json"),
              clitest::ReadBytes(qvhost::PresetsPathBeside(clitest::kReverb)));
    const RunResult hall = Qvhost({"ir", bundle + "kelo-aud-reverb.qvx", "--preset", "hall",
                                   "--length", "100ms", "--json"});
    EXPECT_EQ(hall.status, 0) << hall.err;
}

// A description's T30 is the one the effect's own file gives: another effect's preset of the
// same name says only what it is.
TEST_F(BundlePresets, ADescriptionGivesTheT30OfTheEffectsOwnFileAlone) {
    // The link gives the same effect a different file name, so its presets are looked up in
    // other.presets.json, while the bundle is still named after the effect.
    std::filesystem::create_symlink(clitest::kReverb, PathOf("other.qvx"));
    clitest::WriteBytes(PathOf("other.presets.json"),
                        R"([{"name": "Hall", "character": "a hall of my own", "sliders": {)"
                        R"("reverb-time": 87, "diffusion": 80, "decay": 50, "brightness": 20,)"
                        R"( "dry-out": 90, "wet-out": 20}}])");
    const RunResult written = Qvhost({"lv2", PathOf("other.qvx"), PathOf("lv2")});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string bundle = PathOf("lv2") + "/kelo-aud-reverb.lv2/";
    const std::string presets = clitest::ReadBytes(bundle + "presets.ttl");
    // The first letter is raised from the "a" in the file, and the quote directly after "own"
    // shows that nothing was appended.
    EXPECT_NE(presets.find("rdfs:comment \"A hall of my own\" ;"), std::string::npos) << presets;
    EXPECT_EQ(presets.find("T30"), std::string::npos) << presets;
    EXPECT_EQ(clitest::ReadBytes(bundle + "kelo-aud-reverb.presets.json"),
              clitest::ReadBytes(PathOf("other.presets.json")));
}

// Fixed decimals make numbers comparable as text: 0.5 becomes "0.50" and 1.238 becomes "1.24".
std::string TwoDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Each preset's description gives the T30 that `qvhost presets` measures in stereo (both
// channels, and each alone) and in mono, to the two decimals it shows.
TEST_F(BundlePresets, DescriptionsGiveTheStereoAndMonoT30ThatPresetsMeasures) {
    const RunResult stereo = Qvhost({"presets", clitest::kReverb, "--json"});
    const RunResult mono = Qvhost({"presets", clitest::kReverb, "--json", "--channels", "1"});
    ASSERT_EQ(stereo.status, 0) << stereo.err;
    ASSERT_EQ(mono.status, 0) << mono.err;
    const nlohmann::json stereoPresets = nlohmann::json::parse(stereo.out).at("presets");
    const nlohmann::json monoPresets = nlohmann::json::parse(mono.out).at("presets");
    TestHost host;
    LilvWorld* world = host.World();
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNode* comment = lilv_new_uri(world, LILV_NS_RDFS "comment");
    std::map<std::string, std::string> descriptions;
    // The stereo plugin's presets suffice here, as one description carries the stereo and the mono
    // times.
    LilvNodes* related = lilv_plugin_get_related(host.Plugin(kReverbUri), presetClass);
    LILV_FOREACH (nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        ASSERT_GE(lilv_world_load_resource(world, preset), 0);
        LilvNode* name = lilv_world_get(world, preset, label, nullptr);
        LilvNode* text = lilv_world_get(world, preset, comment, nullptr);
        ASSERT_NE(text, nullptr) << lilv_node_as_string(name);
        descriptions[lilv_node_as_string(name)] = lilv_node_as_string(text);
        lilv_node_free(name);
        lilv_node_free(text);
    }
    lilv_nodes_free(related);
    lilv_node_free(comment);
    lilv_node_free(label);
    lilv_node_free(presetClass);

    // Labels are the map's keys, so two presets sharing a label would leave it too small.
    ASSERT_EQ(descriptions.size(), stereoPresets.size());
    for (size_t p = 0; p < stereoPresets.size(); ++p) {
        const auto& s = stereoPresets[p];
        // Takes the first entry of a band list; the remaining bands are not part of the
        // description.
        const auto t30 = [](const nlohmann::json& bands) {
            return TwoDecimals(bands[0].at("t30_s").get<double>());
        };
        const std::string expected =
            "T30 in stereo " + t30(s["bands"]) + " s (left " + t30(s["per_channel"][0]["bands"]) +
            " s, right " + t30(s["per_channel"][1]["bands"]) + " s), in mono " +
            t30(monoPresets[p]["bands"]) + " s";
        const std::string& description = descriptions[s.at("name")];
        // A substring search, since a description may say more than the times.
        EXPECT_NE(description.find(expected), std::string::npos)
            << s.at("name") << ": " << description << "\nexpected: " << expected;
    }
}

}  // namespace
}  // namespace lv2test
