/*
 * Holds what subcommands share in declaring options, and turns words the parser left over into a
 * spelling hint. The hint compares a word starting with '-' to option names and any other word to
 * subcommand names.
 */
#include "toolbox/CommandLine.h"

#include <vector>

#include "toolbox/Suggestion.h"

namespace qvcli {

const CLI::Validator& NotEmpty() {
    // CLI11 takes a returned text as the error and an empty one as success.
    static const CLI::Validator notEmpty(
        [](const std::string& text) {
            return text.empty() ? std::string("the name is empty") : std::string();
        },
        "", "not empty");
    return notEmpty;
}

void AddEffectOption(CLI::App* command, std::string& effectName) {
    command->add_option("--effect", effectName, "Match name of the effect (default the first)")
        ->type_name("NAME");
}

std::string Suggest(const CLI::App& app) {
    const CLI::App* command = &app;
    // Without a parsed subcommand, the program's own options are the candidates.
    for (const CLI::App* sub : app.get_subcommands()) command = sub;
    std::vector<std::string> subcommands;
    // The empty filter lists all subcommands, not just the parsed ones.
    for (const CLI::App* sub : app.get_subcommands({})) subcommands.push_back(sub->get_name());
    std::vector<std::string> options;
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    }
    for (const std::string& word : app.remaining(true)) {
        const bool isOption = word.starts_with("-");
        // Cuts off a value, so `--qualty=high` is compared as `--qualty`.
        const std::string near =
            ClosestName(word.substr(0, word.find('=')), isOption ? options : subcommands);
        if (!near.empty()) return "; `" + word + "`: did you mean `" + near + "`?";
    }
    return {};
}

}  // namespace qvcli
