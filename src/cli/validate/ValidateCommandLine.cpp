/*
 * Declares the validate subcommand with its options and ties it to RunValidate. Parsing writes
 * straight into a ValidateOptions object, which the returned callback later reads. The test names
 * in the help come from the catalogue, so a newly listed test appears there by itself.
 */
#include "ValidateCommandLine.h"

#include <cmath>
#include <memory>
#include <string>

#include "TestCatalog.h"
#include "ValidateCommand.h"

namespace qvvalidate {

qvcli::Subcommand AddValidate(CLI::App& app) {
    // CLI11 keeps references to these fields and fills them after this function has returned. The
    // object therefore lives on the heap, kept alive by the copy of the pointer in the callback; a
    // local would dangle.
    const auto shared = std::make_shared<ValidateOptions>();
    ValidateOptions& options = *shared;
    CLI::App& c = *app.add_subcommand("validate",
                                      "Check that an effect library is safe for hosts: each test "
                                      "in a child process, one line a test");
    c.add_option("plugin", options.plugin, "Effect library (.qvx)")->required();
    c.add_option("--strictness", options.strictness,
                 "1 loading and definitions, 3 render matrix, 5 passes and instances, "
                 "7 memory faults, 9 threads and hostile records, 10 level 9 repeated "
                 "(default 5)")
        ->check(CLI::Range(1, 10))
        ->type_name("1..10");
    c.add_option("--seed", options.seed, "Seed of noise, slider values and command sequences "
                                          "(default: a fresh one, shown in the report)")
        ->type_name("N");
    c.add_option("--repeat", options.repeat,
                 "Run every test this many times, each with a fresh seed (default 1; 10 at "
                 "strictness 10)")
        ->check(CLI::Range(1, 1000))
        ->type_name("N");
    std::string names;
    for (const ValidationTest& test : AllTests()) names += (names.empty() ? "" : ", ") + std::string(test.name);
    c.add_option("--only", options.only, "Only these tests, whatever the strictness: " + names)
        ->delimiter(',')
        ->type_name("TEST,...");
    c.add_flag("--json", options.json, "Print the report as JSON");
    c.add_flag("--show-output", options.showOutput,
               "Let what the effect prints in a test through to stderr (default: discarded)");
    c.add_option("--timeout", options.timeoutSeconds,
                 "Seconds a test may take before it is killed (default 60)")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                // CLI11's own range would print the largest double in full.
                double seconds = 0.0;
                // Written as a negated comparison so that NaN, which compares false with
                // everything, is rejected too. 0.0005 fails the same test, and infinity is caught
                // by isfinite.
                if (!CLI::detail::lexical_cast(text, seconds) || !(seconds >= 0.001) || !std::isfinite(seconds)) {
                    return "'" + text + "' is no time of at least 0.001 seconds";
                }
                return {};
            },
            "SECONDS"))
        ->type_name("SECONDS");
    // Runs after parsing, when the shared options hold their final values.
    return {&c, [shared] { return RunValidate(*shared); }};
}

}  // namespace qvvalidate
