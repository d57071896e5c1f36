// The built-in presets as data, one table per effect, keyed to its match name. Each row sets
// every slider; its columns are the sliders' short names as `qvhost info` gives them. The
// values were chosen with `qvhost ir` so that T30 spreads from about 0.3 s to 8 s, and Decay
// stays at most 0.97 of the growth boundary (1 + c) / (2 (1 - c)) at the row's Brightness.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace qvcli {

inline constexpr size_t kPresetSliderCount = 6;

struct PresetRow {
    std::string_view name;
    std::string_view character;  // one line for listings
    std::array<double, kPresetSliderCount> values;
};

struct EffectPresetTable {
    std::string_view matchName;
    std::array<std::string_view, kPresetSliderCount> sliders;
    std::span<const PresetRow> rows;
};

// In order of T30, shortest first; values in the order of the table's `sliders` below.
inline constexpr PresetRow kAudReverbPresets[] = {
    {"Small Room", "a short, close room for voices", {32, 60, 20, 30, 90, 25}},
    {"Room", "a furnished living room", {43, 70, 30, 25, 90, 20}},
    {"Chamber", "a dense, even chamber", {47, 80, 40, 35, 90, 20}},
    {"Hall", "a concert hall", {87, 80, 50, 20, 90, 20}},
    {"Bright Plate", "dense and bright, its highs ringing longest", {78, 85, 50, 45, 90, 20}},
    {"Large Hall", "a large hall or church", {126, 85, 60, 15, 90, 25}},
    {"Dark Ambience", "a dark, distant space", {204, 70, 70, 5, 80, 30}},
    {"Long Wash", "a long wash behind the sound", {141, 85, 80, 12, 70, 40}},
};

inline constexpr EffectPresetTable kPresetTables[] = {
    {"KELO Aud Reverb",
     {"reverb-time", "diffusion", "decay", "brightness", "dry-out", "wet-out"},
     kAudReverbPresets},
};

}  // namespace qvcli
