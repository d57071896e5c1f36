// Where the output goes: a device is written through, never replaced by a plain file; a link is
// followed; a replaced file keeps who owns it and who may read it; nothing half-written is left
// behind, even by kill -9.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

TEST_F(OutputFile, StandardStreamsCarryTheSound) {
    const std::string in = PathOf("in.wav");
    const std::string expected = PathOf("expected.wav");
    Render(in, expected);
    // As root, a fault here would replace the machine's /dev/stdout.
    const RunResult throughDev = Qvhost({"render", kReverb, in, "/dev/stdout", "-q"});
    EXPECT_EQ(throughDev.status, 0) << throughDev.err;
    EXPECT_EQ(throughDev.out, ReadBytes(expected));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

    const std::string render = QvhostProgram() + " render " + kReverb;
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"dash_to_file", render + " " + in + " - -q > " + PathOf("out.wav")},
        {"dash_to_pipe", render + " " + in + " - -q | cat > " + PathOf("out.wav")},
        {"flac_to_pipe", render + " " + in + " - --format flac -q | cat > " + PathOf("out.wav")},
        {"pipe_to_dash", "cat " + in + " | " + render + " - " + PathOf("out.wav") + " -q"},
        {"file_to_dash", render + " - " + PathOf("out.wav") + " -q < " + in},
    };
    for (const auto& c : cases) {
        fs::remove(PathOf("out.wav"));
        const RunResult run = Shell(c.script);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(ReadSound(PathOf("out.wav")).samples, ReadSound(expected).samples) << c.name;
    }
}

// The link stays; the file it leads to gets the sound, also when the link is dangling.
TEST_F(OutputFile, LinksAreFollowed) {
    fs::create_directory(PathOf("sub"));
    WriteBytes(PathOf("sub/old.wav"), "an earlier output\n");
    fs::create_symlink("sub/old.wav", PathOf("to-old.wav"));
    fs::create_symlink("to-old.wav", PathOf("chain.wav"));
    fs::create_symlink("sub/new.wav", PathOf("dangling.wav"));
    for (const char* link : {"chain.wav", "dangling.wav"}) {
        Render(PathOf("in.wav"), PathOf(link));
        EXPECT_TRUE(fs::is_symlink(PathOf(link))) << link;
    }
    EXPECT_GT(ReadSound(PathOf("sub/old.wav")).Frames(), 0u);
    EXPECT_GT(ReadSound(PathOf("sub/new.wav")).Frames(), 0u);
    EXPECT_EQ(Files(), (std::vector<std::string>{"chain.wav", "dangling.wav", "in.wav", "sub",
                                                 "to-old.wav"}));
}

// The longest name a folder takes leaves no room for a temporary name beside it.
TEST_F(OutputFile, LongestNameWorks) {
    const std::string name = std::string(255 - 4, 'n') + ".wav";
    Render(PathOf("in.wav"), PathOf(name));
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.wav", name}));
}

TEST_F(OutputFile, ReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    WriteBytes(PathOf("out.wav"), "an earlier output\n");
    ASSERT_EQ(chown(PathOf("out.wav").c_str(), 65534, 65534), 0);
    Render(PathOf("in.wav"), PathOf("out.wav"));
    struct stat status {};
    ASSERT_EQ(stat(PathOf("out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
}

// A replacement is a new file: the other names of a hard-linked OUT keep the old sound, and
// the program says so.
TEST_F(OutputFile, HardLinkedOutputIsReplacedAndTheBreakStated) {
    WriteBytes(PathOf("out.wav"), "an earlier output\n");
    fs::create_hard_link(PathOf("out.wav"), PathOf("other.wav"));
    const RunResult run = Qvhost({"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "-q"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "qvhost: warning: " + PathOf("out.wav") +
                           " had 1 more hard link, which keeps the earlier sound\n");
    EXPECT_EQ(ReadBytes(PathOf("other.wav")), "an earlier output\n");
    EXPECT_GT(ReadSound(PathOf("out.wav")).Frames(), 0u);
}

// A render long enough to be caught halfway, ended by kill -9 or by two quick interruptions.
TEST_F(OutputFile, KilledRenderLeavesNothing) {
    for (const std::vector<int>& signals : {std::vector<int>{SIGKILL}, {SIGINT, SIGINT}}) {
        const pid_t pid = StartQvhost(
            {"render", kReverb, PathOf("in.wav"), PathOf("out.wav"), "--tail", "3000s"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const int signal : signals) {
            kill(pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(WaitFor(pid), 128 + signals.front());
        EXPECT_EQ(Files(), std::vector<std::string>{"in.wav"});
    }
}

// Paths through /proc and /dev reach ordinary files too; those are replaced, never emptied and
// copied into, so a full disk or kill -9 leaves the earlier file as it was.
TEST_F(OutputFile, FilesReachedThroughProcAreReplacedWhole) {
    const SmallDisk disk(PathOf("small"), 64);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    WriteSound(PathOf("long.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3.0));
    const std::string earlier = "an earlier output\n";
    const std::string old = PathOf("small/old.wav");
    const std::string throughProc = "/proc/self/root" + old;

    WriteBytes(old, earlier);
    const RunResult full = Qvhost({"render", kReverb, PathOf("long.wav"), throughProc, "-q"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "qvhost: cannot write " + throughProc + ": No space left on device\n");
    EXPECT_TRUE(ReadBytes(old) == earlier) << "the earlier file changed";

    const pid_t pid = StartQvhost({"render", kReverb, PathOf("in.wav"),
                                   "/proc/self/root" + PathOf("out.wav"), "--tail", "3000s"});
    WriteBytes(PathOf("out.wav"), earlier);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitFor(pid), 128 + SIGKILL);
    EXPECT_TRUE(ReadBytes(PathOf("out.wav")) == earlier) << "the earlier file changed";

    Render(PathOf("in.wav"), "/proc/self/root" + old);
    EXPECT_GT(ReadSound(old).Frames(), 0u);
    // A link that leads through /proc to a file yet to be made: the link stays.
    fs::create_symlink("/proc/self/root" + PathOf("new.wav"), PathOf("link.wav"));
    Render(PathOf("in.wav"), PathOf("link.wav"));
    EXPECT_TRUE(fs::is_symlink(PathOf("link.wav")));
    EXPECT_GT(ReadSound(PathOf("new.wav")).Frames(), 0u);

    // A deleted file open on a descriptor has no name to be replaced by: refused untouched.
    const RunResult deleted = Shell("exec 3<>" + PathOf("gone.wav") + "; rm " +
                                    PathOf("gone.wav") + "; " + QvhostProgram() + " render " +
                                    kReverb + " " + PathOf("in.wav") + " /proc/self/fd/3 -q");
    EXPECT_EQ(deleted.status, 2);
    EXPECT_NE(deleted.err.find("cannot write /proc/self/fd/3: it has no path of its own"),
              std::string::npos)
        << deleted.err;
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
