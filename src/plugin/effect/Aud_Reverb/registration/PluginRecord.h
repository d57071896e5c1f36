// What registration tells the host about each effect in the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PluginRecord {
    std::string displayNameKey;  // localisation key, "=", default name
    std::string matchName;       // the name by which the host recognises the effect
    std::string categoryKey;     // localisation key, "=", default category
    std::string entryPointName;  // the exported command entry
    int32_t registrationInfo;
    uint32_t globalFlags;  // kept here, never handed to the host
    uint32_t globalFlags2;
};

// Built and walked within one registration call; only `records` reaches the host.
struct PluginRegistry {
    std::string pluginPath;
    std::string secondPath;  // empty
    std::vector<PluginRecord> records;
};
