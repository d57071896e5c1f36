// The "validate" subcommand's options on the command line.
#pragma once

#include "toolbox/CommandLine.h"

namespace qvvalidate {

qvcli::Subcommand AddValidate(CLI::App& app);

}  // namespace qvvalidate
