// The effect's sliders as the host library read them back from AddParam: the one source of
// slider names, ranges and defaults for every command of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/qvx.h>

namespace qvcli {

struct SliderInfo {
    int32_t position;       // in the QvxParamList
    std::string name;       // as the effect defines it, "Reverb Time (ms)"
    std::string shortName;  // for --set, "reverb-time"
    double validMin;
    double validMax;
    double sliderMin;
    double sliderMax;
    double defaultValue;
    int precision;
    bool percent;
};

// Definition k becomes the slider at position k + 1; at most the six the host keeps.
std::vector<SliderInfo> DescribeSliders(const std::vector<QvxParamDef>& definitions);

// Lower case with runs of blanks, '_' and '-' as one '-', for names typed in any spelling.
std::string NormaliseName(std::string_view text);

// Lower case, blanks and underscores to '-', a trailing unit in parentheses dropped.
std::string ShortSliderName(std::string_view name);

// The slider whose name or short name is `typed`, ignoring case; null when none is.
const SliderInfo* FindSlider(const std::vector<SliderInfo>& sliders, std::string_view typed);

// "reverb-time, diffusion, ..." for messages.
std::string ListShortNames(const std::vector<SliderInfo>& sliders);

}  // namespace qvcli
