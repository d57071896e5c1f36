// qvhost lv2's options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvcli {

Subcommand AddLv2(CLI::App& app);

}  // namespace qvcli
