#include "BundleTurtle.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "TurtleText.h"

namespace qvcli {

namespace {

using qvlv2::TurtleNumber;
using qvlv2::TurtleString;

// A prefix used anywhere below has to be declared here, or a Turtle parser rejects the document.
constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"

    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char of a UTF-8 text may have.
std::string Lower(std::string text) {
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
    // The slider's range, as the effect's own host shows it; the bridge takes any value of
    // the valid range (a preset's or a saved state's).
    port += "\t\tlv2:minimum " + TurtleNumber(slider.sliderMinimum) + " ;\n";
    // Left without a semicolon, since this may be the last statement; a unit line brings its own
    // separator in front.
    port += "\t\tlv2:maximum " + TurtleNumber(slider.sliderMaximum);
    if (slider.percent) port += " ;\n\t\tunits:unit units:pc";
    if (slider.milliseconds) port += " ;\n\t\tunits:unit units:ms";
    // No pprops:expensive or pprops:causesArtifacts on the sliders that start a fresh pass:
    // Ardour then refuses to automate them.
    return port + "\n";
}

// The stereo pair or the mono channel of the inputs or the outputs.
std::string GroupUri(const PluginText& plugin, bool input) {
    // The ports' pg:group, the plug-in's main input and output and the group's own entry all take
    // the URI from here, so they cannot drift apart.
    return plugin.uri + (input ? "-group-in" : "-group-out");
}

// Without the mono case, channel indexes the two tables and must be 0 or 1. The right input of a
// stereo plug-in is named "Right In" with the symbol "in_r" and pg:right; a mono input is plain
// "In" with pg:center.
std::string AudioPort(const PluginText& plugin, bool input, int channel, int index) {
    static const char* const kSides[] = {"Left", "Right"};
    static const char* const kDesignations[] = {"pg:left", "pg:right"};
    const bool mono = plugin.channels == 1;
    const std::string side = mono ? "" : std::string(kSides[channel]) + " ";
    std::string port =
        std::string("\t\ta lv2:") + (input ? "InputPort" : "OutputPort") + ", lv2:AudioPort ;\n";
    port += "\t\tlv2:index " + std::to_string(index) + " ;\n";
    port += "\t\tlv2:symbol " +
            TurtleString(qvlv2::AudioSymbol(input, channel, plugin.channels)) + " ;\n";
    port += "\t\tlv2:name " + TurtleString(side + (input ? "In" : "Out")) + " ;\n";
    port += "\t\tpg:group <" + GroupUri(plugin, input) + "> ;\n";
    port += std::string("\t\tlv2:designation ") + (mono ? "pg:center" : kDesignations[channel]) +
            "\n";
    return port;
}

// Writes the group as a subject of its own, complete with its full stop, so it can stand only
// after the plug-in's statement has ended.
std::string GroupTurtle(const PluginText& plugin, bool input) {
    std::string text = "<";
    text += GroupUri(plugin, input);
    text += ">\n\ta ";
    text += input ? "pg:InputGroup, " : "pg:OutputGroup, ";
    text += plugin.channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup";
    text += input ? " ;\n\tlv2:symbol \"in\" ;\n\trdfs:label \"Input\" .\n"
                  : " ;\n\tlv2:symbol \"out\" ;\n\trdfs:label \"Output\" .\n";
    return text;
}

std::string PluginTurtle(const PluginText& plugin) {
    // A project in DOAP's terms too, which its maintainer and license are stated of.
    std::string text = "<" + plugin.uri + ">\n\ta lv2:Plugin, doap:Project";
    // The class is added to lv2:Plugin rather than replacing it, so a host that ignores the class
    // still sees a plug-in.
    if (!plugin.lv2Class.empty()) text += ", " + plugin.lv2Class;
    text += " ;\n";
    text += "\tdoap:name " + TurtleString(plugin.name) + " ;\n";
    // Empty fields leave their statement out altogether, instead of stating an empty name or an
    // empty URI.
    if (!plugin.maintainer.empty()) {
        text += "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " +
                TurtleString(plugin.maintainer) + "\n\t] ;\n";
    }
    if (!plugin.license.empty()) text += "\tdoap:license <" + plugin.license + "> ;\n";
    if (!plugin.about.empty()) text += "\trdfs:comment " + TurtleString(plugin.about) + " ;\n";
    // The bridge's run allocates nothing and never waits; the effect's render must not either.
    // The map and the log serve state and error reports, the worker fresh passes.
    text += "\tlv2:optionalFeature ";
    // Brings its own comma, as more features follow in any case.
    if (plugin.hardRealTime) text += "lv2:hardRTCapable, ";
    text += "urid:map, log:log, work:schedule ;\n";
    text += "\tlv2:extensionData state:interface, work:interface ;\n";
    text += "\tpg:mainInput <" + GroupUri(plugin, true) + "> ;\n";
    text += "\tpg:mainOutput <" + GroupUri(plugin, false) + "> ;\n";
    std::vector<std::string> ports;
    // The index must match the port order the bridge library uses: sliders, then inputs, then
    // outputs. Three sliders and two channels give sliders 0 to 2, inputs 3 and 4, and outputs 5
    // and 6.
    int index = 0;
    for (const qvlv2::SliderPort& slider : plugin.sliders) {
        ports.push_back(ControlPort(slider, index++));
    }
    // Inputs come first because true stands first in the list; swapping the two would renumber the
    // audio ports.
    for (const bool input : {true, false}) {
        for (int ch = 0; ch < plugin.channels; ++ch) {
            ports.push_back(AudioPort(plugin, input, ch, index++));
        }
    }
    text += "\tlv2:port";
    for (size_t i = 0; i < ports.size(); ++i) {
        text += (i == 0 ? " [\n" : " , [\n") + ports[i] + "\t]";
    }
    // The full stop closes the plug-in before the groups start as new subjects.
    return text + " .\n\n" + GroupTurtle(plugin, true) + "\n" + GroupTurtle(plugin, false);
}

}  // namespace

std::string CopyrightHolder(const std::string& about) {
    static constexpr std::string_view kWord = "Copyright";
    const size_t at = about.find(kWord);
    if (at == std::string::npos) return {};
    size_t from = at + kWord.size();
    const auto skip = [&](auto test) {
        while (from < about.size() && test(static_cast<unsigned char>(about[from]))) ++from;
    };
    // "(C)", "©", years and the blanks and commas between them.
    skip([](unsigned char c) { return std::isspace(c) || std::isdigit(c) || c == ',' || c == '-'; });
    for (const std::string_view mark : {"(C)", "(c)", "\xC2\xA9"}) {
        // from never passes the end of the text, so compare does not throw; at the very end it
        // just finds no match.
        if (about.compare(from, mark.size(), mark) == 0) from += mark.size();
    }
    // Repeated because years may stand before the mark or after it.
    skip([](unsigned char c) { return std::isspace(c) || std::isdigit(c) || c == ',' || c == '-'; });
    // The name runs to the first full stop or line break, or to the end of the text if there is
    // neither.
    const size_t end = about.find_first_of(".\n", from);
    std::string holder = about.substr(from, end == std::string::npos ? end : end - from);
    // Also drops the carriage return that a Windows line ending leaves before the line break.
    while (!holder.empty() && std::isspace(static_cast<unsigned char>(holder.back()))) {
        holder.pop_back();
    }
    return holder;
}

std::string Lv2ClassFor(const std::string& category, const std::string& name) {
    // The category must match as a whole, apart from case, while the name below need only contain
    // the word.
    if (Lower(category) != "audio") return {};
    const std::string lower = Lower(name);
    // Tested before delay and echo, so a name with both, such as "Echo Reverb", counts as a
    // reverb.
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
        // A bare file name here is a relative reference, which resolves against the manifest's own
        // location, so the bundle can be moved as a whole.
        text += "\tlv2:binary <" + binary + "> ;\n";
        text += "\trdfs:seeAlso <" + description + "> .\n\n";
    }
    return text;
}

std::string PluginsTurtle(const std::vector<PluginText>& plugins) {
    // Declared once, as prefixes hold for the rest of the document and so cover all plug-ins.
    std::string text = kPrefixes;
    for (const PluginText& plugin : plugins) text += PluginTurtle(plugin) + "\n";
    return text;
}

}  // namespace qvcli
