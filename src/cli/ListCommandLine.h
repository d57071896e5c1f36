// qvhost scan's and qvhost info's options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvcli {

Subcommand AddScan(CLI::App& app);
Subcommand AddInfo(CLI::App& app);

}  // namespace qvcli
