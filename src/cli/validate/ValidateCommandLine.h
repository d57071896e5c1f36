// The "validate" subcommand's options on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include "ValidateCommand.h"

namespace qvvalidate {

// Adds "validate" to the program, filling `options` when it is parsed (RunValidate runs it).
CLI::App* AddValidate(CLI::App& app, ValidateOptions& options);

}  // namespace qvvalidate
