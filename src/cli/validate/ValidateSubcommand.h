// The "validate" subcommand's options on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include "ValidateCommand.h"

namespace qvvalidate {

class ValidateSubcommand {
public:
    explicit ValidateSubcommand(CLI::App& app);
    bool Parsed() const { return command_->parsed(); }
    // The exit status of the run.
    int Run() const { return RunValidate(options_); }

private:
    CLI::App* command_;
    ValidateOptions options_;
};

}  // namespace qvvalidate
