// qvhost fit's options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvcli {

Subcommand AddFit(CLI::App& app);

}  // namespace qvcli
