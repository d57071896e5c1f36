// Where the output goes: a device is written through, never replaced by a plain file, and a
// replaced file keeps who may read it.
#include <sys/stat.h>

#include <filesystem>

#include "CliTestSupport.h"

namespace clitest {
namespace {

namespace fs = std::filesystem;

class OutputFile : public CliTest {
protected:
    void SetUp() override {
        WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0.3));
    }
};

// Links in the test's folder stand for the devices, so a fault replaces only the link.
TEST_F(OutputFile, DevicesAreWrittenThroughNotReplaced) {
    fs::create_symlink("/dev/null", PathOf("sink.wav"));
    fs::create_symlink("/dev/full", PathOf("full.wav"));

    const RunResult sunk = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("sink.wav"), "-q"});
    EXPECT_EQ(sunk.status, 0) << sunk.err;

    const RunResult full = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("full.wav"), "-q"});
    EXPECT_EQ(full.status, 2);
    // The message names the file the user gave, not a temporary stand-in.
    EXPECT_EQ(full.err,
              "qvhost: cannot write " + PathOf("full.wav") + ": No space left on device\n");

    for (const char* link : {"sink.wav", "full.wav"}) {
        EXPECT_TRUE(fs::is_symlink(PathOf(link))) << link;
        EXPECT_TRUE(fs::is_character_file(PathOf(link))) << link;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"full.wav", "in.wav", "sink.wav"}));
}

TEST_F(OutputFile, ReplacedFileKeepsItsPermissions) {
    WriteBytes(PathOf("out.wav"), "an earlier output\n");
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(PathOf("out.wav"), mode);
    fs::permissions(PathOf("in.wav"), mode);

    Render(PathOf("in.wav"), PathOf("out.wav"));
    Render(PathOf("in.wav"), PathOf("in.wav"));
    for (const char* file : {"out.wav", "in.wav"}) {
        EXPECT_EQ(fs::status(PathOf(file)).permissions(), mode) << file;
    }
    EXPECT_GT(ReadSound(PathOf("out.wav")).Frames(), 0u);
}

}  // namespace
}  // namespace clitest
