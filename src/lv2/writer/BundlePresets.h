// The effect's built-in presets as LV2 presets (pset:Preset) of a bundle's plug-ins: one entry
// per preset in the manifest, and their port values by symbol in presets.ttl.
#pragma once

#include <string>
#include <vector>

#include <qvhost/Effect.h>

#include "toolbox/SliderCatalog.h"
#include "PluginPorts.h"

namespace qvcli {

inline constexpr const char* kPresetsFileName = "presets.ttl";

struct Lv2PortValue {
    std::string symbol;
    float value;
};

struct Lv2Preset {
    std::string uri;
    std::string label;
    std::vector<Lv2PortValue> ports;
    std::string description;  // rdfs:comment; may be empty
};

// The presets the effect carries, each a URI of its own after `pluginUri`; none for an effect
// without presets. A preset's slider without a port is left out.
std::vector<Lv2Preset> DescribeLv2Presets(const qvhost::Effect& effect,
                                          const std::string& pluginUri,
                                          const std::vector<SliderInfo>& sliders,
                                          const std::vector<qvlv2::SliderPort>& ports);

// The manifest's lines and the presets file, each preset applying to every plug-in in
// `pluginUris`.
std::string PresetsManifestTurtle(const std::vector<Lv2Preset>& presets,
                                  const std::vector<std::string>& pluginUris);
std::string PresetsTurtle(const std::vector<Lv2Preset>& presets,
                          const std::vector<std::string>& pluginUris);

}  // namespace qvcli
