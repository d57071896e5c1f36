// The Turtle of an LV2 bundle for a bridged effect: the manifest and the plug-ins'
// description, from what the effect registers and defines.
#pragma once

#include <string>
#include <vector>

#include "PluginPorts.h"

namespace qvcli {

struct PluginText {
    std::string uri;
    std::string name;
    std::string about;
    std::string lv2Class;  // "lv2:ReverbPlugin", or empty for a plain lv2:Plugin
    int channels;
    std::vector<qvlv2::SliderPort> sliders;
    bool hardRealTime;  // the effect was seen to render without allocating
    std::string maintainer;  // empty: none stated
    std::string license;     // a safe absolute URI, or empty
};

// The holder in the about text's "Copyright [years] HOLDER." line, or empty.
std::string CopyrightHolder(const std::string& about);

// The LV2 class for an effect's category and name: reverbs and delays are recognised by name
// in the Audio category; anything else is a plain lv2:Plugin.
std::string Lv2ClassFor(const std::string& category, const std::string& name);

std::string ManifestTurtle(const std::vector<PluginText>& plugins, const std::string& binary,
                           const std::string& description);
std::string PluginsTurtle(const std::vector<PluginText>& plugins);

}  // namespace qvcli
