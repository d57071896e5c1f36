/*
 * Converts an effect's built-in presets into LV2 preset records and writes these as Turtle.
 * DescribeLv2Presets builds the list, which both writers then take: PresetsManifestTurtle
 * announces the presets and points to the presets file, and PresetsTurtle gives their labels and
 * port values. Both must get the same list, because the preset's URI is what joins its two
 * entries. URIs are inserted as they are, so they must already be fit to stand between angle
 * brackets.
 */
#include "BundlePresets.h"

#include <cctype>
#include <cstdio>

#include "toolbox/Presets.h"
#include "TurtleText.h"

namespace qvcli {

namespace {

using qvlv2::TurtleNumber;
using qvlv2::TurtleString;

constexpr const char* kPrefixes =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

// "1.98": two decimals, as `qvhost presets` shows a T30.
std::string Seconds(double value) {
    char text[32];
    // The size bound cuts a very large value short instead of overrunning the buffer.
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "A concert hall. T30 in stereo 1.98 s (left 2.14 s, right 1.76 s), in mono 1.76 s; ..."
std::string Description(const Preset& preset) {
    std::string text = preset.character;
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    // A preset without a measurement keeps just its character text.
    if (const auto& t30 = preset.measuredT30) {
        text += ". T30 in stereo " + Seconds(t30->stereo) + " s (left " + Seconds(t30->left) +
                " s, right " + Seconds(t30->right) + " s), in mono " + Seconds(t30->mono) +
                " s; measured at 48 kHz on the reverberation alone (Dry Out 0)";
    }
    return text;
}

// Needs at least one URI, since a Turtle predicate must have an object. Two give "<a>, <b>", and
// the closing semicolon lets the caller's next predicate follow directly.
std::string AppliesTo(const std::vector<std::string>& pluginUris) {
    std::string text = "\tlv2:appliesTo ";
    for (size_t i = 0; i < pluginUris.size(); ++i) {
        text += (i == 0 ? "<" : ", <") + pluginUris[i] + ">";
    }
    return text + " ;\n";
}

}  // namespace

std::vector<Lv2Preset> DescribeLv2Presets(const qvhost::Effect& effect,
                                          const std::string& pluginUri,
                                          const std::vector<SliderInfo>& sliders,
                                          const std::vector<qvlv2::SliderPort>& ports) {
    std::vector<Lv2Preset> presets;
    for (const Preset& preset : BuiltInPresets(effect, sliders)) {
        // A preset "Large Hall" gets the plug-in's URI plus "-preset-large-hall". Names that
        // differ just in case or punctuation map to the same URI, so presets need names that
        // differ in more than that.
        Lv2Preset lv2{pluginUri + "-preset-" + qvlv2::PlainName(preset.name, '-'), preset.name, {},
                      Description(preset)};
        for (const auto& [name, value] : preset.values) {
            const SliderInfo* slider = FindSlider(sliders, name);
            for (const qvlv2::SliderPort& port : ports) {
                // Position is the key the two lists share. A slider past the port limit matches
                // nothing, and its value is left out.
                if (port.position == slider->position) {
                    lv2.ports.push_back({port.symbol, static_cast<float>(value)});
                }
            }
        }
        presets.push_back(std::move(lv2));
    }
    return presets;
}

std::string PresetsManifestTurtle(const std::vector<Lv2Preset>& presets,
                                  const std::vector<std::string>& pluginUris) {
    if (presets.empty()) return {};
    // Turtle lets a prefix be declared again, so this text can follow other Turtle that has
    // already declared lv2 or rdfs.
    std::string text = kPrefixes;
    for (const Lv2Preset& preset : presets) {
        text += "<" + preset.uri + ">\n\ta pset:Preset ;\n" + AppliesTo(pluginUris);
        text += "\trdfs:seeAlso <" + std::string(kPresetsFileName) + "> .\n\n";
    }
    return text;
}

std::string PresetsTurtle(const std::vector<Lv2Preset>& presets,
                          const std::vector<std::string>& pluginUris) {
    std::string text = kPrefixes;
    for (const Lv2Preset& preset : presets) {
        text += "<" + preset.uri + ">\n\ta pset:Preset ;\n" + AppliesTo(pluginUris);
        text += "\trdfs:label " + TurtleString(preset.label) + " ;\n";
        if (!preset.description.empty()) {
            text += "\trdfs:comment " + TurtleString(preset.description) + " ;\n";
        }
        text += "\tlv2:port";
        for (size_t i = 0; i < preset.ports.size(); ++i) {
            // Ports are blank nodes in one comma-separated object list, so the separator comes
            // before the second and later ones, and the full stop follows the loop.
            text += std::string(i == 0 ? " [\n" : " , [\n") + "\t\tlv2:symbol " +
                    TurtleString(preset.ports[i].symbol) + " ;\n\t\tpset:value " +
                    TurtleNumber(preset.ports[i].value) + "\n\t]";
        }
        text += " .\n\n";
    }
    return text;
}

}  // namespace qvcli
