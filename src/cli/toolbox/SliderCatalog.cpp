/*
 * Turns the effect's parameter definitions into a slider list and finds sliders in it by typed
 * name. Names are compared in one normalised spelling, applied both to what the user typed and to
 * the names in the list, so case and the choice of separator do not matter.
 */
#include "toolbox/SliderCatalog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <qvhost/EffectInstance.h>
#include "toolbox/NumberText.h"

namespace qvcli {

std::string NormaliseName(std::string_view text) {
    std::string out;
    for (const char c : Trim(text)) {
        if (c == ' ' || c == '\t' || c == '_' || c == '-') {
            // Skipping a separator while the result is empty drops leading ones, and checking the
            // last character merges runs: "_Reverb - Time" becomes "reverb-time".
            if (!out.empty() && out.back() != '-') out += '-';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

std::vector<SliderInfo> DescribeSliders(const std::vector<QvxParamDef>& definitions) {
    std::vector<SliderInfo> sliders;
    // The host keeps values and keyframes for this many sliders; further definitions have none.
    const size_t count = std::min<size_t>(definitions.size(), qvhost::EffectInstance::kSliderCount);
    for (size_t k = 0; k < count; ++k) {
        const QvxParamDef& def = definitions[k];
        // The effect may fill all 32 bytes of the name without a terminator.
        std::string name(def.name, strnlen(def.name, sizeof(def.name)));
        sliders.push_back({static_cast<int32_t>(k + 1), name, ShortSliderName(name), def.validMin,
                           def.validMax, def.sliderMin, def.sliderMax, def.defaultValue,
                           def.precision, def.displayFlags == QVX_PARAM_DISPLAY_PERCENT});
    }
    return sliders;
}

std::string ShortSliderName(std::string_view name) {
    name = Trim(name);
    if (!name.empty() && name.back() == ')') {
        const auto open = name.rfind('(');
        // A name that is nothing but a parenthesis keeps it, as cutting at position 0 would leave
        // an empty short name.
        if (open != std::string_view::npos && open > 0) name = name.substr(0, open);
    }
    return NormaliseName(name);
}

const SliderInfo* FindSlider(const std::vector<SliderInfo>& sliders, std::string_view typed) {
    const std::string wanted = NormaliseName(typed);
    for (const SliderInfo& slider : sliders) {
        // The first match wins if two sliders share a short name. The pointer leads into the
        // caller's vector and holds only while that is alive and unchanged.
        if (wanted == slider.shortName || wanted == NormaliseName(slider.name)) return &slider;
    }
    return nullptr;
}

std::string ListShortNames(const std::vector<SliderInfo>& sliders) {
    std::string list;
    for (const SliderInfo& slider : sliders) {
        if (!list.empty()) list += ", ";
        list += slider.shortName;
    }
    return list;
}

}  // namespace qvcli
