// qvhost scan DIR|PLUGIN and qvhost info PLUGIN: what effect libraries register and what an
// effect says about itself, as text or JSON on stdout.
#pragma once

#include <string>

namespace qvcli {

// Lists every effect registered by PLUGIN, or by each .qvx under DIR. A library that cannot be
// loaded and a folder that cannot be read are reported on stderr and the others still listed;
// returns the exit status: 0 when nothing was skipped, 2 otherwise.
int RunScan(const std::string& path, bool asJson);

// The about text and the sliders of the effect named `effectName` (the first when empty).
// Throws CliError on failure.
void RunInfo(const std::string& path, const std::string& effectName, bool asJson);

}  // namespace qvcli
