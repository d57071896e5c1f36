/*
 * Turns an effect's parameter definitions into control ports with unique symbols and finite
 * ranges. DescribeSliderPorts reserves the audio ports' symbols first, then checks a definition's
 * range, derives symbol and unit from its name, and settles the default before the shown range,
 * which depends on it. PlainName and ClampToSlider do the text and value work, and are open to
 * other callers too.
 */
#include "PluginPorts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

namespace qvlv2 {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The unit in a trailing "(...)", lower case, or empty.
std::string UnitOf(std::string_view name) {
    name = Trimmed(name);
    // The bracket has to close the name: "Time (MS) " gives "ms", while "Mix (dry) 2" gives no
    // unit.
    if (name.empty() || name.back() != ')') return {};
    const auto open = name.rfind('(');
    if (open == std::string_view::npos) return {};
    std::string unit;
    // The length leaves out both brackets: in "Time (ms)" the size is 9 and open is 5, so 9 - 5 -
    // 2 = 2 characters are taken.
    for (const char c : Trimmed(name.substr(open + 1, name.size() - open - 2))) {
        unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return unit;
}

// "Reverb Time (ms)" -> "reverb_time".
std::string SymbolBase(std::string_view name, int32_t position) {
    name = Trimmed(name);
    if (!UnitOf(name).empty()) name = name.substr(0, name.rfind('('));
    std::string symbol = PlainName(name, '_');
    // A symbol may not start with a digit, and needs a character at all.
    if (symbol.empty()) return "slider_" + std::to_string(position);
    // "3 Band" becomes "3_band" and then "slider_3_band".
    if (std::isdigit(static_cast<unsigned char>(symbol.front()))) symbol = "slider_" + symbol;
    return symbol;
}

}  // namespace

std::string PlainName(std::string_view text, char separator) {
    std::string name;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The cast keeps isalnum defined for bytes above 127, and the bound makes those bytes
        // separators whatever the locale, so a UTF-8 letter inside a word leaves one separator. A
        // separator is not added to an empty name, which drops leading ones.
        if (u < 0x80 && std::isalnum(u)) {
            name += static_cast<char>(std::tolower(u));
        } else if (!name.empty() && name.back() != separator) {
            name += separator;
        }
    }
    while (!name.empty() && name.back() == separator) name.pop_back();
    return name;
}

std::string AudioSymbol(bool input, int channel, int channels) {
    const std::string base = input ? "in" : "out";
    // Symbols are distinct for one or two channels; a channel other than 0 counts as the right
    // one.
    if (channels == 1) return base;
    return base + (channel == 0 ? "_l" : "_r");
}

std::vector<SliderPort> DescribeSliderPorts(const std::vector<QvxParamDef>& definitions,
                                            int channels, std::string& error) {
    // Audio symbols go in first, so a clashing slider is the one renamed.
    std::set<std::string> taken;
    for (int ch = 0; ch < channels; ++ch) {
        taken.insert(AudioSymbol(true, ch, channels));
        taken.insert(AudioSymbol(false, ch, channels));
    }
    std::vector<SliderPort> ports;
    const size_t count = std::min<size_t>(definitions.size(), kMaxSliders);
    for (size_t k = 0; k < count; ++k) {
        const QvxParamDef& def = definitions[k];
        const auto position = static_cast<int32_t>(k + 1);
        // The effect may fill all 32 bytes of the name without a terminator.
        const std::string name(def.name, strnlen(def.name, sizeof def.name));
        if (!std::isfinite(def.validMin) || !std::isfinite(def.validMax) ||
            def.validMin > def.validMax) {
            // One bad range refuses the whole list, including the ports already built.
            error =
                "slider " + std::to_string(position) + " (" + name + ") has no finite valid range";
            return {};
        }
        SliderPort port{position,
                        name,
                        SymbolBase(name, position),
                        def.validMin,
                        def.validMax,
                        def.validMin,
                        def.validMin,
                        def.validMax,
                        def.displayFlags == QVX_PARAM_DISPLAY_PERCENT,
                        UnitOf(name) == "ms"};
        // The port's default is still validMin here, and that is what ClampToSlider returns for
        // NaN, so a NaN default ends up at the minimum.
        port.defaultValue = static_cast<float>(ClampToSlider(port, def.defaultValue));
        // A slider range that is no range inside the valid one gives way to the valid range.
        const bool shown = std::isfinite(def.sliderMin) && std::isfinite(def.sliderMax) &&
                           def.validMin <= def.sliderMin && def.sliderMin < def.sliderMax &&
                           def.sliderMax <= def.validMax;
        // Widened to take in the default: a valid range of 0 to 100, a slider range of 10 to 50
        // and a default of 80 show 10 to 80.
        port.sliderMinimum = std::min(shown ? def.sliderMin : def.validMin, port.defaultValue);
        port.sliderMaximum = std::max(shown ? def.sliderMax : def.validMax, port.defaultValue);
        const std::string base = port.symbol;
        // With two channels a slider named "In L" finds "in_l" taken and becomes "in_l_2"; a
        // second one becomes "in_l_3".
        for (int n = 2; taken.count(port.symbol) != 0; ++n) {
            port.symbol = base + "_" + std::to_string(n);
        }
        taken.insert(port.symbol);
        ports.push_back(port);
    }
    return ports;
}

double ClampToSlider(const SliderPort& slider, double value) {
    // NaN compares false with both bounds, so std::clamp alone would return it unchanged.
    if (std::isnan(value)) return slider.defaultValue;
    return std::clamp(value, static_cast<double>(slider.minimum),
                      static_cast<double>(slider.maximum));
}

}  // namespace qvlv2
