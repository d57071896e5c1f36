// A bundle already installed survives every way a new write can end early: an error at the
// final rename, a full disk, a signal (or two) while the files are written, kill -9. What a killed run
// leaves declares nothing to hosts (lv2ls stays silent) and the next run removes it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;
using clitest::RunResult;

const std::string kFixture = std::string(QV_FIXTURES_DIR) + "/fail-on-slider.qvx";
const char* const kBundle = "qv-fail-on-slider.lv2";

class BundleReplace : public clitest::CliTest {
protected:
    BundleReplace() { setenv("LV2_PATH", dir_.c_str(), 1); }

    // `qvhost lv2` under strace with `injection` (trace=...,inject=...).
    RunResult Injected(const std::vector<std::string>& injection) const {
        // LeakSanitizer cannot run under ptrace; the sanitizer build's other checks still do.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> argv = {
            "env", std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0",
            "strace", "-f", "-o", "/dev/null"};
        argv.insert(argv.end(), injection.begin(), injection.end());
        for (const std::string& arg : {clitest::QvhostProgram(), std::string("lv2"), kFixture,
                                       dir_.string()}) {
            argv.push_back(arg);
        }
        return Run(argv);
    }
};

TEST_F(BundleReplace, AnInstalledBundleOutlivesEveryFailedWrite) {
    if (system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    ASSERT_EQ(Qvhost({"lv2", kFixture, dir_.string()}).status, 0);
    const std::string manifest = clitest::ReadBytes(PathOf(kBundle) + "/manifest.ttl");
    const std::string atThirdFile = "inject=fsync:signal=";
    const struct {
        const char* name;
        std::vector<std::string> injection;
        int status;
    } cases[] = {
        {"rename_fails",
         {"-e", "trace=rename,renameat2", "-e", "inject=rename,renameat2:error=EIO"},
         2},
        {"sigterm", {"-e", "trace=fsync", "-e", atThirdFile + "SIGTERM:when=3"}, 130},
        {"sighup", {"-e", "trace=fsync", "-e", atThirdFile + "SIGHUP:when=3"}, 130},
        {"sigint", {"-e", "trace=fsync", "-e", atThirdFile + "SIGINT:when=3"}, 130},
        // Two, while the libraries are copied (from the 7th write on: a Release build writes
        // its bridge in four): the second ends the program at once.
        {"second_sigint", {"-e", "trace=write", "-e", "inject=write:signal=SIGINT:when=7..8"},
         128 + SIGINT},
        {"sigkill", {"-e", "trace=fsync", "-e", atThirdFile + "SIGKILL:when=3"}, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        const RunResult run = Injected(c.injection);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(clitest::ReadBytes(PathOf(kBundle) + "/manifest.ttl"), manifest) << c.name;
        if (c.status != 128 + SIGKILL) {
            EXPECT_EQ(Files(), std::vector<std::string>{kBundle}) << c.name;
        }
        const RunResult listed = Run("lv2ls", {});
        EXPECT_EQ(listed.err, "") << c.name;
        EXPECT_NE(listed.out.find("urn:qvhost:QV%20Fail%20On%20Slider\n"), std::string::npos)
            << c.name;
    }
    ASSERT_EQ(Qvhost({"lv2", kFixture, dir_.string()}).status, 0);
    EXPECT_EQ(Files(), std::vector<std::string>{kBundle});
}

TEST_F(BundleReplace, AFullDiskIsNamedAndLeavesNothing) {
    const clitest::SmallDisk disk(PathOf("small"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const RunResult run = Qvhost({"lv2", kFixture, PathOf("small")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("qvhost: cannot write " + PathOf("small") + "/" + kBundle + "/"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(PathOf("small")));
}

}  // namespace
}  // namespace lv2test
