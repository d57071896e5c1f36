/*
 * Builds the Turtle for a bundle's plug-ins by joining strings. ManifestTurtle writes the short
 * entry that points to the binary and the description, and PluginsTurtle writes the full
 * description with its features and ports. Both start with the same prefixes and must get the same
 * plug-in list, so that the URIs agree. Names and other free text pass through TurtleString, while
 * URIs, file names and class names are inserted as they are and must already be valid Turtle.
 */
#include "BundleTurtle.h"

#include <algorithm>
#include <cctype>

#include "TurtleText.h"

namespace qvcli {

namespace {

using qvlv2::TurtleNumber;
using qvlv2::TurtleString;

constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

std::string Lower(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF, which a plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ControlPort(const qvlv2::SliderPort& slider, int index) {
    std::string port = "\t\ta lv2:InputPort, lv2:ControlPort ;\n";
    port += "\t\tlv2:index " + std::to_string(index) + " ;\n";
    port += "\t\tlv2:symbol " + TurtleString(slider.symbol) + " ;\n";
    port += "\t\tlv2:name " + TurtleString(slider.name) + " ;\n";
    port += "\t\tlv2:default " + TurtleNumber(slider.defaultValue) + " ;\n";
    port += "\t\tlv2:minimum " + TurtleNumber(slider.minimum) + " ;\n";
    // The maximum is written without a closing semicolon, so that each optional unit can bring its
    // own in front and the block is well formed with or without one.
    port += "\t\tlv2:maximum " + TurtleNumber(slider.maximum);
    if (slider.percent) port += " ;\n\t\tunits:unit units:pc";
    if (slider.milliseconds) port += " ;\n\t\tunits:unit units:ms";
    return port + "\n";
}

std::string AudioPort(bool input, int channel, int channels, int index) {
    static const char* const kSides[] = {"Left", "Right"};
    // A single channel gets no side, giving "In" or "Out"; of two channels, channel 0 gives "Left
    // In" or "Left Out". Unless channels is 1, channel must be 0 or 1, the range of kSides.
    const std::string side = channels == 1 ? "" : std::string(kSides[channel]) + " ";
    std::string port =
        std::string("\t\ta lv2:") + (input ? "InputPort" : "OutputPort") + ", lv2:AudioPort ;\n";
    port += "\t\tlv2:index " + std::to_string(index) + " ;\n";
    port += "\t\tlv2:symbol " + TurtleString(qvlv2::AudioSymbol(input, channel, channels)) + " ;\n";
    port += "\t\tlv2:name " + TurtleString(side + (input ? "In" : "Out")) + "\n";
    return port;
}

std::string PluginTurtle(const PluginText& plugin) {
    std::string text = "<" + plugin.uri + ">\n\ta lv2:Plugin";
    if (!plugin.lv2Class.empty()) text += ", " + plugin.lv2Class;
    text += " ;\n";
    text += "\tdoap:name " + TurtleString(plugin.name) + " ;\n";
    if (!plugin.about.empty()) text += "\trdfs:comment " + TurtleString(plugin.about) + " ;\n";
    // The bridge's run allocates nothing and never waits; the effect's render must not either.
    // The map and the log serve state and error reports, the worker fresh passes.
    text += "\tlv2:optionalFeature ";
    if (plugin.hardRealTime) text += "lv2:hardRTCapable, ";
    text += "urid:map, log:log, work:schedule ;\n";
    text += "\tlv2:extensionData state:interface, work:interface ;\n";
    std::vector<std::string> ports;
    // One counter runs through the sliders, then the inputs, then the outputs, because LV2 wants
    // port indices from 0 without gaps. Three sliders in stereo take 0 to 2, the inputs 3 and 4,
    // the outputs 5 and 6. Hosts connect ports by these numbers, so the order here must match the
    // one the bridge library expects.
    int index = 0;
    for (const qvlv2::SliderPort& slider : plugin.sliders) {
        ports.push_back(ControlPort(slider, index++));
    }
    for (const bool input : {true, false}) {
        for (int ch = 0; ch < plugin.channels; ++ch) {
            ports.push_back(AudioPort(input, ch, plugin.channels, index++));
        }
    }
    text += "\tlv2:port";
    for (size_t i = 0; i < ports.size(); ++i) {
        text += (i == 0 ? " [\n" : " , [\n") + ports[i] + "\t]";
    }
    return text + " .\n";
}

}  // namespace

std::string Lv2ClassFor(const std::string& category, const std::string& name) {
    if (Lower(category) != "audio") return {};
    const std::string lower = Lower(name);
    // Reverb is tested first, so a name with both "reverb" and "delay" in it counts as a reverb.
    // The name may contain the word anywhere, but the category must match as a whole, ignoring
    // case.
    if (lower.find("reverb") != std::string::npos) return "lv2:ReverbPlugin";
    if (lower.find("delay") != std::string::npos || lower.find("echo") != std::string::npos) {
        return "lv2:DelayPlugin";
    }
    return {};
}

std::string ManifestTurtle(const std::vector<PluginText>& plugins, const std::string& binary,
                           const std::string& description) {
    std::string text = kPrefixes;
    for (const PluginText& plugin : plugins) {
        text += "<" + plugin.uri + ">\n\ta lv2:Plugin ;\n";
        // Both names are relative IRIs, which resolve against the manifest's own place in the
        // bundle folder, so the bundle can be moved.
        text += "\tlv2:binary <" + binary + "> ;\n";
        text += "\trdfs:seeAlso <" + description + "> .\n\n";
    }
    return text;
}

std::string PluginsTurtle(const std::vector<PluginText>& plugins) {
    std::string text = kPrefixes;
    for (const PluginText& plugin : plugins) text += PluginTurtle(plugin) + "\n";
    return text;
}

}  // namespace qvcli
