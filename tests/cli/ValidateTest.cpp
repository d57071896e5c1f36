// qvhost validate: each broken fixture is caught by the test meant for its fault, the same
// failure comes back from the command line the report gives, a healthy effect and the reverb
// pass, and a file that is no effect is one line and status 2.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "CliTestSupport.h"

namespace clitest {
namespace {

// Runs the validate command on small effect libraries and checks its exit status and its report,
// mostly as text and twice as JSON. Status 0 goes with a run where every test passed, 1 with one
// that had failures, and 2 with input refused before any report. The text helpers build on each
// other: a report is cut into lines, the line of one test is found by its first two words, and its
// variable parts are removed so that two runs can be compared. Failures are then provoked a second
// time, from the printed command or by test name, and must read the same.
std::string Fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/" + name + ".qvx"; }

// A final line break adds no empty entry, so back() is the last line printed. Empty text gives an
// empty vector, on which back() must not be called.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits at white space and knows no quotes, so a reported command line comes back as the right
// arguments only while no path in it holds a space.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The report's line for `test`, or empty.
std::string LineOf(const std::string& out, const std::string& test) {
    for (const std::string& line : Lines(out)) {
        const std::vector<std::string> words = Words(line);
        // The size is checked first because words[1] is read next. Asking for a verdict as the
        // first word keeps out the closing line of counts, which starts with a number. With
        // repeated rounds, the first match wins.
        if (words.size() >= 2 && (words[0] == "pass" || words[0] == "fail" || words[0] == "skip") &&
            words[1] == test) {
            return line;
        }
    }
    return {};
}

bool EndsWithCounts(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    int passed = -1, failed = -1, skipped = -1;
    // sscanf returns 3 as soon as the third number is read, whatever follows it: "3 passed, 1
    // failed, 0 gone" would do. Building the line again from the numbers and comparing it checks
    // the ending too.
    return !lines.empty() &&
           std::sscanf(lines.back().c_str(), "%d passed, %d failed, %d skipped", &passed, &failed, &skipped) == 3 &&
           lines.back() == std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
                               std::to_string(skipped) + " skipped";
}

// What a failure line says, without the time it took or the addresses of handles.
std::string Details(const std::string& line) {
    // The text is kept from the \" s  \" after the time onwards. Without that mark find gives
    // npos, and min turns it into the line's length, so the result is empty where substr would
    // otherwise throw.
    std::string rest = line.substr(std::min(line.size(), line.find(" s  ")));
    // The search goes on behind the \"0x\" it has just handled, which stays in the text; starting
    // at the same place would find it forever.
    for (size_t at = rest.find("0x"); at != std::string::npos; at = rest.find("0x", at + 2)) {
        size_t end = at + 2;
        while (end < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[end]))) ++end;
        // Only the digits go: \"0x7f20 leaked\" becomes \"0x leaked\". This strips every
        // hexadecimal number, so a byte value such as 0x09 is not compared either.
        rest.erase(at + 2, end - at - 2);
    }
    return rest;
}

struct BrokenCase {
    const char* fixture;
    const char* strictness;
    const char* test;    // the test meant to catch the fault
    const char* seen;    // part of what the report says it saw
    // Appended after the common arguments, to narrow the run to one test or shorten the timeout;
    // {} adds nothing.
    std::vector<std::string> extra;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Failure messages then show the name instead of the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.fixture; }

// The parameter comes in through WithParamInterface because CliTest already supplies the test base
// class; TestWithParam would bring in a second one.
class ValidateCatches : public CliTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ValidateCatches, TheFaultWithItsTest) {
    const BrokenCase& c = GetParam();
    std::vector<std::string> args = {"validate", Fixture(c.fixture), "--strictness", c.strictness, "--seed", "7"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = Qvhost(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(EndsWithCounts(run.out)) << run.out;
    const std::string line = LineOf(run.out, c.test);
    // An absent test gives an empty line, which fails here and prints the whole report.
    ASSERT_TRUE(line.starts_with("fail")) << run.out;
    EXPECT_NE(line.find(c.seen), std::string::npos) << line;

    // The command line the report gives sees the same fault again.
    const std::string marker = "; repeat with: qvhost ";
    const size_t at = line.find(marker);
    ASSERT_NE(at, std::string::npos) << line;
    // The marker includes the program's name, so what follows it is just the argument list that
    // Qvhost takes.
    const RunResult again = Qvhost(Words(line.substr(at + marker.size())));
    EXPECT_EQ(again.status, 1) << again.out << again.err;
    // The details run to the end of the line and so include the repeat command: the second run
    // must print that same command again.
    EXPECT_EQ(Details(LineOf(again.out, c.test)), Details(line)) << again.out << "\n" << line;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ValidateCatches,
    ::testing::Values(BrokenCase{"broken-leaks-handle", "1", "global-setup",
                                 "leaked 1 handle(s), 8 bytes: 1 made by global set-up", {}},
                      BrokenCase{"broken-about-has-tab", "1", "about",
                                 "a control character, 0x09 (tab), at byte 5 of 34", {}},
                      BrokenCase{"broken-disposes-twice", "3", "render-matrix", "handle already disposed", {}},
                      BrokenCase{"broken-writes-past-output", "3", "render-matrix",
                                 "wrote past its 1-frame output span in block 1 [", {}},
                      BrokenCase{"broken-writes-into-input", "3", "render-matrix",
                                 "wrote into its 1-frame input in block 1 [", {}},
                      BrokenCase{"broken-returns-nan", "3", "render-matrix", "NaN", {}},
                      BrokenCase{"broken-nan-at-maximum", "3", "slider-end-points",
                                 "slider 1 (\"Gain\") at its valid maximum 400 exactly, the others at their "
                                 "defaults: NaN (nan) at frame 0, channel 0 for finite input, from audio render of block 1 [0, 1024)", {}},
                      BrokenCase{"broken-block-size-dependent", "3", "block-size-identity", "differs", {}},
                      BrokenCase{"broken-shared-global", "5", "independent-instances", "interleaved", {}},
                      // Crashed, or under a sanitizer ended by it: either way placed at the block.
                      BrokenCase{"broken-crashes-on-one-frame", "3", "render-matrix", "block 1,", {}},
                      BrokenCase{"broken-fails-high-quality-blocks", "7", "fault-new-handle",
                                 "with no NewHandle call failing, audio render of block 2 [4096, 8192) failed "
                                 "with code 3 (\"Gain lost its state.\")",
                                 {"--only", "fault-new-handle"}},
                      BrokenCase{"broken-hangs-on-zero-rate", "9", "hostile-records", "hung", {"--timeout", "2"}},
                      BrokenCase{"broken-allocates-every-render", "9", "no-render-allocation", "allocated", {}},
                      BrokenCase{"broken-mallocs-in-render", "9", "no-render-allocation",
                                 "render block 2 of 87 called the C allocator: 1 allocation(s) and 1 free(s)", {}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so
        // broken-leaks-handle becomes broken_leaks_handle. Names must also be unique, so a fixture
        // can be listed only once.
        std::string name = info.param.fixture;
        for (char& c : name) c = c == '-' ? '_' : c;
        return name;
    });

// Every test that renders catches an effect that writes 4096 frames whatever its block holds,
// at the block where it happens, with nothing of the C library's in the report, and each
// failure comes back the same when its test runs alone.
TEST_F(CliTest, OverrunIsCaughtWhereItHappensWhateverRunsWithIt) {
    const std::string fixture = Fixture("broken-writes-4096-frames");
    const RunResult run = Qvhost({"validate", fixture, "--strictness", "9", "--seed", "7"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // 6 + 15 is the same 21 tests that the healthy effect passes at this strictness. A test added
    // to or taken from these levels changes the totals in several places here.
    EXPECT_EQ(Lines(run.out).back(), "6 passed, 15 failed, 0 skipped") << run.out;
    for (const std::string& line : Lines(run.out)) {
        if (!line.starts_with("fail")) continue;
        EXPECT_NE(line.find("wrote past its "), std::string::npos) << line;
        EXPECT_NE(line.find("-frame output span in block "), std::string::npos) << line;
        const std::string test = Words(line)[1];
        // The seed must be the one of the full run, or the test could fail at another block and
        // the details would differ.
        const RunResult alone = Qvhost({"validate", fixture, "--only", test, "--seed", "7"});
        EXPECT_EQ(Details(LineOf(alone.out, test)), Details(line)) << alone.out;
    }
}

TEST_F(CliTest, HealthyGainPassesEveryTest) {
    const RunResult run = Qvhost({"validate", Fixture("healthy-gain"), "--strictness", "9", "--seed", "3"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Comparing the whole line also rules out skips, which leave the exit status unable to tell
    // that a test never ran.
    EXPECT_EQ(Lines(run.out).back(), "21 passed, 0 failed, 0 skipped") << run.out;
}

// An effect written in C from the ABI header alone, about text with a line break and all,
// passes the strictest level at the first try.
TEST_F(CliTest, CEffectFromTheHeaderPassesStrictnessTen) {
    // The explicit repeat replaces the ten rounds of strictness 10: 21 tests twice make 42, where
    // ten rounds would make 210.
    const RunResult run = Qvhost({"validate", Fixture("c-gain-pan"), "--strictness", "10", "--seed", "11",
                                  "--repeat", "2"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "42 passed, 0 failed, 0 skipped") << run.out;
}

// Strictness 10 runs every test ten times, each round with a seed of its own.
TEST_F(CliTest, StrictnessTenRepeatsWithFreshSeeds) {
    const RunResult run = Qvhost({"validate", Fixture("healthy-gain"), "--strictness", "10", "--seed", "3",
                                  "--only", "about", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["repeat"], 10);
    std::set<uint64_t> seeds;
    for (const nlohmann::json& test : report["tests"]) seeds.insert(test["seed"].get<uint64_t>());
    // The set drops duplicates, so ten entries mean ten different seeds. The next check asks that
    // the seed given on the command line is one of them.
    EXPECT_EQ(seeds.size(), 10u);
    EXPECT_EQ(seeds.count(3), 1u);
}

// A fixed seed keeps the suite repeatable.
TEST_F(CliTest, ReverbPassesEveryTest) {
    const RunResult run = Qvhost({"validate", kReverb, "--strictness", "9", "--seed", "1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.out).back(), "21 passed, 0 failed, 0 skipped") << run.out;
}

TEST_F(CliTest, JsonReportHasItsDocumentedFields) {
    const RunResult run = Qvhost({"validate", Fixture("broken-leaks-handle"), "--only", "load,global-setup",
                                  "--seed", "5", "--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["plugin"], Fixture("broken-leaks-handle"));
    EXPECT_EQ(report["seed"], 5);
    EXPECT_EQ(report["repeat"], 1);
    EXPECT_EQ(report["passed"], 1);
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["skipped"], 0);
    // The report is const, and indexing a const JSON array past its end is undefined, so the size
    // has to stop the test before entry 1 is read.
    ASSERT_EQ(report["tests"].size(), 2u);
    const nlohmann::json& failed = report["tests"][1];
    EXPECT_EQ(failed["name"], "global-setup");
    EXPECT_EQ(failed["level"], 1);
    EXPECT_EQ(failed["seed"], 5);
    EXPECT_EQ(failed["result"], "fail");
    EXPECT_TRUE(failed["seconds"].is_number());
    EXPECT_NE(failed["details"].get<std::string>().find("leaked"), std::string::npos);
    // The command names only the failed test, not the list this run was given, and leaves out
    // --json. A passed test has an empty one.
    EXPECT_EQ(failed["repeat"], "qvhost validate " + Fixture("broken-leaks-handle") + " --only global-setup --seed 5");
    EXPECT_EQ(report["tests"][0]["repeat"], "");
}

// A crash in every rendering test, yet the validator goes on to the end and leaves nothing behind.
TEST_F(CliTest, ValidatorOutlivesCrashesAndLeavesNoFiles) {
    // The child process inherits this, so temporary files it makes through TMPDIR land in the
    // test's own folder, where Files() would list them. It is unset right after the run, so that
    // later tests do not point there.
    setenv("TMPDIR", dir_.c_str(), 1);
    const RunResult run = Qvhost({"validate", Fixture("broken-crashes-on-one-frame"), "--strictness", "3"});
    unsetenv("TMPDIR");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(EndsWithCounts(run.out)) << run.out;
    // A test that passes beside the crashing ones shows that a crash is charged to its own test
    // and does not spoil the others.
    EXPECT_TRUE(LineOf(run.out, "slider-automation").starts_with("pass")) << run.out;
    EXPECT_TRUE(Files().empty());
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class ValidateRefuses : public CliTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(ValidateRefuses, WithOneLineAndStatus2) {
    std::vector<std::string> args = {"validate"};
    // The table is built before any test folder exists, so it holds a placeholder word, and the
    // path is filled in here, inside the running test.
    for (const std::string& a : GetParam().args) args.push_back(a == "MISSING" ? PathOf("missing.qvx") : a);
    const RunResult run = Qvhost(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// The option cases use the working reverb, so the option alone can be the reason for refusal. In
// the last one a known test name stands beside an unknown one: a single bad name refuses the whole
// command.
INSTANTIATE_TEST_SUITE_P(
    Cli, ValidateRefuses,
    ::testing::Values(BadInput{"missing", {"MISSING"}, "no such file"},
                      BadInput{"text_file", {std::string(QV_FIXTURES_DIR) + "/not-a-library.qvx"}, "not a loadable library"},
                      BadInput{"no_exports", {Fixture("no-data-entry")}, "exports no PluginDataEntryFunction"},
                      BadInput{"folder", {QV_FIXTURES_DIR}, "not a file"},
                      BadInput{"strictness_out_of_range", {kReverb, "--strictness", "11"}, "--strictness"},
                      BadInput{"timeout_zero", {kReverb, "--timeout", "0"}, "'0' is no time of at least 0.001 seconds"},
                      BadInput{"unknown_test", {kReverb, "--only", "render-matrix,loudness"}, "loudness"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clitest
