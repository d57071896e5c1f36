#include "BundleConfig.h"

#include <fstream>
#include <map>

#include "TurtleText.h"

namespace qvlv2 {

std::string ConfigText(const BundleConfig& config) {
    return "# Written by qvhost lv2: the effect the bridge library in this folder runs.\n"
           "effect=" + config.effectFile + "\n" +
           "match=" + PercentEncode(config.matchName) + "\n" +
           "sliders=" + std::to_string(config.sliders) + "\n" +
           "stereo=" + config.stereoUri + "\n" +
           "mono=" + config.monoUri + "\n";
}

bool ReadConfig(const std::string& path, BundleConfig& config, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    config.effectFile = values["effect"];
    config.stereoUri = values["stereo"];
    config.monoUri = values["mono"];
    const std::string& sliders = values["sliders"];
    const bool slidersOk = sliders.size() == 1 && sliders[0] >= '0' && sliders[0] <= '6';
    config.sliders = slidersOk ? sliders[0] - '0' : 0;
    // The effect file must stay inside the bundle.
    const bool fileOk = !config.effectFile.empty() &&
                        config.effectFile.find('/') == std::string::npos &&
                        config.effectFile != "." && config.effectFile != "..";
    if (!fileOk || !slidersOk || !PercentDecode(values["match"], config.matchName) ||
        !IsSafeAbsoluteUri(config.stereoUri) || !IsSafeAbsoluteUri(config.monoUri)) {
        error = path + ": damaged; write the bundle again with qvhost lv2";
        return false;
    }
    return true;
}

}  // namespace qvlv2
