// How each subcommand joins the program: its folder puts its options on the command line and
// says what runs once they are parsed. Main.cpp only lists them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace qvcli {

struct Subcommand {
    CLI::App* command;
    std::function<int()> run;  // the exit status
};

// An empty name would be taken for the option's absence: `--preset ""` would render with the
// defaults.
const CLI::Validator& NotEmpty();

// Libraries may hold several effects; every command that opens one takes this.
void AddEffectOption(CLI::App* command, std::string& effectName);

// "; `--qualty`: did you mean `--quality`?" for the first word the parser did not expect that
// is close to a subcommand or to an option of the subcommand being read; empty when none is.
std::string Suggest(const CLI::App& app);

}  // namespace qvcli
