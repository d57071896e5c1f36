/*
 * Validates the effect file and the requested names, then runs the chosen tests round by round,
 * each in a child process with a time limit. Each outcome becomes a TestRun that also holds the
 * command to repeat it. Text output is printed as tests finish, while JSON is written once from
 * the collected runs. The exit status depends on the failures alone, not on the skips.
 */
#include "ValidateCommand.h"

#include <quorvane/qvx.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "ChildProcess.h"
#include "toolbox/CliError.h"
#include "ElfExports.h"
#include "Random.h"
#include "TestCatalog.h"

namespace qvvalidate {

namespace {

// `test` points into the list AllTests() returns, so that list must outlive the runs.
struct TestRun {
    const ValidationTest* test;
    uint64_t seed;
    ChildOutcome outcome;
    std::string repeatCommand;
};

// Told apart from the file alone, before any of its code runs.
void RequireEffectFile(const std::string& path) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined gives false instead of throwing,
    // so it too ends in a usage error.
    if (!std::filesystem::exists(path, error)) throw qvcli::UsageError(path + ": no such file");
    if (!std::filesystem::is_regular_file(path, error)) throw qvcli::UsageError(path + ": not a file");
    const auto exported = ReadExportedSymbols(path);
    if (!exported) throw qvcli::UsageError(path + ": not a loadable library");
    if (std::find(exported->begin(), exported->end(), QVX_DATA_ENTRY_SYMBOL) == exported->end()) {
        throw qvcli::UsageError(path + ": exports no " QVX_DATA_ENTRY_SYMBOL ", so it is no effect");
    }
}

// Checks all requested names first, so a misspelt one stops the command before a test runs. The
// result follows catalogue order, not the order of the request, and a name given twice is chosen
// once. Named tests ignore the strictness; without names, strictness 5 takes the tests of level 5
// and below.
std::vector<const ValidationTest*> ChosenTests(const ValidateOptions& options) {
    for (const std::string& name : options.only) {
        const auto& all = AllTests();
        if (std::none_of(all.begin(), all.end(), [&](const ValidationTest& t) { return name == t.name; })) {
            throw qvcli::UsageError("no test named \"" + name + "\" (see qvhost validate --help)");
        }
    }
    std::vector<const ValidationTest*> chosen;
    for (const ValidationTest& test : AllTests()) {
        const bool named = std::find(options.only.begin(), options.only.end(), test.name) != options.only.end();
        if (options.only.empty() ? test.level <= options.strictness : named) chosen.push_back(&test);
    }
    return chosen;
}

// The shell words for `text`, quoted when they need it.
std::string ShellWord(const std::string& text) {
    // Empty text must be quoted as well, or the shell would drop the argument.
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "0123456789-_./=:,+") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void PrintLine(const TestRun& run) {
    std::printf("%-4s  %-26s %7.2f s", run.outcome.verdict.c_str(), run.test->name, run.outcome.seconds);
    if (run.outcome.verdict == "fail") {
        std::printf("  %s; repeat with: %s", run.outcome.text.c_str(), run.repeatCommand.c_str());
    } else if (run.outcome.verdict == "skip") {
        std::printf("  %s", run.outcome.text.c_str());
    }
    std::printf("\n");
    // Shows the line as soon as the test ends, even when stdout is a pipe and would otherwise hold
    // it back.
    std::fflush(stdout);
}

void PrintJson(const ValidateOptions& options, uint64_t seed, int repeat, const std::vector<TestRun>& runs,
               int passed, int failed, int skipped) {
    nlohmann::json tests = nlohmann::json::array();
    for (const TestRun& run : runs) {
        // The JSON library turns a list of pairs that start with a string into an object. Details
        // are kept for any verdict, a repeat command just for a failure.
        tests.push_back({{"name", run.test->name},
                         {"level", run.test->level},
                         {"seed", run.seed},
                         {"result", run.outcome.verdict},
                         {"seconds", run.outcome.seconds},
                         {"details", run.outcome.text},
                         {"repeat", run.outcome.verdict == "fail" ? run.repeatCommand : ""}});
    }
    const nlohmann::json report = {{"plugin", options.plugin}, {"strictness", options.strictness},
                                   {"seed", seed},             {"repeat", repeat},
                                   {"tests", tests},           {"passed", passed},
                                   {"failed", failed},         {"skipped", skipped}};
    std::printf("%s\n", report.dump(2).c_str());
}

}  // namespace

// File and names are checked before anything is printed, so a usage error leaves no partial
// report.
int RunValidate(const ValidateOptions& options) {
    RequireEffectFile(options.plugin);
    const std::vector<const ValidationTest*> tests = ChosenTests(options);
    // A fresh seed is cut to 32 bits, which keeps it short to retype; a given one is used whole.
    const uint64_t seed = options.seed ? *options.seed : std::random_device{}() & 0xFFFFFFFFu;
    // An explicit count wins: strictness 10 with a repeat of 3 runs three rounds, not ten.
    const int repeat = options.repeat ? *options.repeat : options.strictness == 10 ? 10 : 1;
    if (!options.json) {
        const std::string chosen = options.only.empty() ? "strictness " + std::to_string(options.strictness)
                                                        : std::to_string(tests.size()) + " chosen test(s)";
        std::printf("validating %s, %s, seed %llu%s\n", options.plugin.c_str(), chosen.c_str(),
                    static_cast<unsigned long long>(seed),
                    repeat > 1 ? (", " + std::to_string(repeat) + " rounds").c_str() : "");
        std::fflush(stdout);
    }

    // A time limit that was asked for is part of what repeats a failure.
    char timeout[48] = "";
    if (options.timeoutSeconds != ValidateOptions{}.timeoutSeconds) {
        std::snprintf(timeout, sizeof timeout, " --timeout %g", options.timeoutSeconds);
    }
    std::vector<TestRun> runs;
    int passed = 0, failed = 0, skipped = 0;
    bool loads = true;
    for (int round = 0; round < repeat; ++round) {
        const uint64_t roundSeed = SeedOfRound(seed, round);
        for (const ValidationTest* test : tests) {
            TestRun run{test, roundSeed, {}, {}};
            // Carries the seed of this round rather than the first one. It names no strictness or
            // repeat count, so the defaults apply and it runs a single round.
            run.repeatCommand = "qvhost validate " + ShellWord(options.plugin) + " --only " + test->name +
                                " --seed " + std::to_string(roundSeed) + timeout;
            if (!loads) {
                run.outcome = {"skip", "the effect does not load", 0.0};
            } else {
                const TestContext context{options.plugin, roundSeed};
                run.outcome = RunInChild([&] { test->run(context); }, options.timeoutSeconds, options.showOutput);
                // After a failed load the remaining tests, in later rounds too, are recorded as
                // skipped without starting a child. When "load" is not among the chosen tests,
                // this never triggers.
                if (std::string(test->name) == "load" && run.outcome.verdict == "fail") loads = false;
            }
            // A verdict other than pass or skip counts as a failure.
            if (run.outcome.verdict == "pass") ++passed;
            else if (run.outcome.verdict == "skip") ++skipped;
            else ++failed;
            if (!options.json) PrintLine(run);
            // Moves the run away, so it has to be printed and counted before this.
            runs.push_back(std::move(run));
        }
    }
    if (options.json) {
        PrintJson(options, seed, repeat, runs, passed, failed, skipped);
    } else {
        std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    }
    // Three passed, none failed and two skipped still returns 0.
    return failed == 0 ? 0 : qvcli::kExitEffectFailed;
}

}  // namespace qvvalidate
