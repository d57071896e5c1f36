// qvhost ir's and qvhost presets' options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvcli {

Subcommand AddIr(CLI::App& app);
Subcommand AddPresets(CLI::App& app);

}  // namespace qvcli
