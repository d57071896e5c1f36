// qvhost render's options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvcli {

Subcommand AddRender(CLI::App& app);

}  // namespace qvcli
