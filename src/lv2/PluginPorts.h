// The ports of a bridged effect, shared by the bundle writer and the bridge library so that the
// Turtle and the binary agree: one control input per slider (slider k at index k - 1), then the
// audio inputs, then the audio outputs, one of each per channel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/qvx.h>

namespace qvlv2 {

// The host keeps values for this many sliders; further definitions get no port.
inline constexpr int kMaxSliders = 6;

struct SliderPort {
    int32_t position;    // in the ParamList
    std::string name;    // as the effect defines it
    std::string symbol;  // lower case [a-z0-9_], unique among the plug-in's ports
    float minimum;  // the valid range, which control values are held inside
    float maximum;
    float defaultValue;  // inside [minimum, maximum]
    // The range the effect's slider shows, inside the valid one and holding the default: what
    // the Turtle gives hosts as the control's range.
    float sliderMinimum;
    float sliderMaximum;
    bool percent;
    bool milliseconds;  // the name ends in "(ms)"
};

// The sliders behind the definitions, or an empty list and a reason when a definition has a
// range no port can state (not finite, or its minimum above its maximum).
std::vector<SliderPort> DescribeSliderPorts(const std::vector<QvxParamDef>& definitions,
                                            int channels, std::string& error);

// ASCII letters and digits of `text` in lower case, every run of other bytes one `separator`,
// none at either end: port symbols ("reverb_time") and bundle names ("kelo-aud-reverb").
std::string PlainName(std::string_view text, char separator);

// "in_l", "in_r" / "in" and the outputs likewise.
std::string AudioSymbol(bool input, int channel, int channels);

// A control port's value as the effect would take it: NaN is the default, anything else is
// held inside the range (infinities at its ends).
double ClampToSlider(const SliderPort& slider, double value);

}  // namespace qvlv2
