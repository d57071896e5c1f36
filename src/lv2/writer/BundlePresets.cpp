/*
 * Turns an effect's built-in presets into Turtle in two steps. DescribeLv2Presets ties each preset
 * value to the port with the same slider position, and the two writers format the resulting list.
 * Both writers need the same list and the same plug-in URIs, because the manifest entry and the
 * entry in the presets file describe one preset under one URI.
 */
#include "BundlePresets.h"

#include "Presets.h"
#include "TurtleText.h"

namespace qvcli {

namespace {

using qvlv2::TurtleNumber;
using qvlv2::TurtleString;

constexpr const char* kPrefixes =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

// Ends in a semicolon, so the caller must add another property after it. The URIs go in unescaped
// and must already be valid; further ones follow after a comma.
std::string AppliesTo(const std::vector<std::string>& pluginUris) {
    std::string text = "\tlv2:appliesTo ";
    for (size_t i = 0; i < pluginUris.size(); ++i) {
        text += (i == 0 ? "<" : ", <") + pluginUris[i] + ">";
    }
    return text + " ;\n";
}

}  // namespace

std::vector<Lv2Preset> DescribeLv2Presets(const std::string& matchName,
                                          const std::string& pluginUri,
                                          const std::vector<SliderInfo>& sliders,
                                          const std::vector<qvlv2::SliderPort>& ports) {
    std::vector<Lv2Preset> presets;
    for (const Preset& listed : BuiltInPresets(matchName)) {
        const Preset preset = FindPreset(listed.name, matchName, sliders);
        Lv2Preset lv2{pluginUri + "-preset-" + qvlv2::PlainName(preset.name, '-'), preset.name, {}};
        for (const auto& [name, value] : preset.values) {
            const SliderInfo* slider = FindSlider(sliders, name);
            for (const qvlv2::SliderPort& port : ports) {
                // The position links a slider found by name to its port, whose symbol is what the
                // preset stores.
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
    // Without presets not even the prefixes are written. Otherwise RunLv2 appends this text to the
    // plug-ins' manifest, where Turtle allows lv2 and rdfs to be declared a second time.
    if (presets.empty()) return {};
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
        text += "\trdfs:label " + TurtleString(preset.label) + " ;\n\tlv2:port";
        for (size_t i = 0; i < preset.ports.size(); ++i) {
            text += std::string(i == 0 ? " [\n" : " , [\n") + "\t\tlv2:symbol " +
                    TurtleString(preset.ports[i].symbol) + " ;\n\t\tpset:value " +
                    TurtleNumber(preset.ports[i].value) + "\n\t]";
        }
        text += " .\n\n";
    }
    return text;
}

}  // namespace qvcli
