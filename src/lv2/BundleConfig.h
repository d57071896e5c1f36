// The small file beside the bridge library that tells it which effect it stands for: the
// .qvx in the bundle, the effect's match name and the plug-ins' URIs. The bundle writer makes
// it; one generic bridge binary serves every bundle through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvlv2 {

inline constexpr const char* kConfigFileName = "qvx-bridge.conf";
inline constexpr const char* kBridgeFileName = "qvx-lv2-bridge.so";
// A bundle's configuration is a few hundred bytes; anything past this is no configuration.
inline constexpr long kMaxConfigBytes = 64 * 1024;

// Plug-in indices the bridge library hands out.
inline constexpr int kStereoIndex = 0;
inline constexpr int kMonoIndex = 1;

struct BundleConfig {
    std::string effectFile;  // file name inside the bundle
    std::string matchName;
    int sliders = 0;  // control ports the Turtle describes
    std::string stereoUri;
    std::string monoUri;
    // Positions of the sliders the effect fixes when a pass starts: a change needs a new pass.
    std::vector<int32_t> newPassSliders;
};

// One key=value line each, the match name percent-encoded.
std::string ConfigText(const BundleConfig& config);
// False with a reason for a file that is unreadable, no regular file (a pipe, a device),
// larger than kMaxConfigBytes or incomplete, or whose URIs or effect file name are unsafe;
// nothing is waited for.
bool ReadConfig(const std::string& path, BundleConfig& config, std::string& error);

}  // namespace qvlv2
