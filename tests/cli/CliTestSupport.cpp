/*
 * Runs programs as child processes for the tests and makes, reads and compares the sound files
 * they work on. Qvhost, Shell and the two forms of Run all end in one Run, which spawns the child
 * with its output sent to files, waits for it and then collects the text; StartQvhost spawns
 * without waiting and leaves that to WaitFor. Render builds on Qvhost and expects success. The
 * sound helpers keep samples as doubles at full scale 1.0 and convert them so that integer formats
 * hold them exactly, which lets tests compare with equality.
 */
#include "CliTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program. Passing it on gives the child the test's own
// environment.
extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

CliTest::CliTest() {
    std::string pattern = (fs::temp_directory_path() / "qvhost-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir_ is
    // taken from it only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

CliTest::~CliTest() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

SmallDisk::SmallDisk(const std::string& folder, int kilobytes) : folder_(folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const std::string size = "size=" + std::to_string(kilobytes) + "k";
    // Mounting usually needs privileges. On failure the folder stays an ordinary one and Mounted()
    // tells the test so.
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

std::string QvhostProgram() { return std::string(QV_BIN_DIR) + "/qvhost"; }

namespace {

// Starts `argv` with stdout and stderr into the named files (or /dev/null).
pid_t Spawn(std::vector<std::string> argv, const std::string& outPath,
            const std::string& errPath) {
    // These pointers lead into the strings of argv, which is passed by value and so outlives the
    // spawn call. The list must end with a null pointer.
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // posix_spawnp returns an error number and may leave pid undefined, so a failure is turned
    // into -1, which WaitFor accepts and reports as -1.
    if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

RunResult CliTest::Run(const std::vector<std::string>& argv) const {
    // Outside the test folder, so the files the program leaves there are its own.
    const std::string outPath = dir_.string() + ".stdout";
    const std::string errPath = dir_.string() + ".stderr";
    RunResult result;
    // Waiting before reading makes the collected text complete. Since output goes to files and not
    // pipes, a child that prints a lot cannot block. The two names are fixed per test, so calls
    // within one test must not overlap.
    result.status = WaitFor(Spawn(argv, outPath, errPath));
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

RunResult CliTest::Qvhost(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {QvhostProgram()};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all);
}

RunResult CliTest::Run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all);
}

RunResult CliTest::Shell(const std::string& script) const {
    return Run({"/bin/sh", "-c", script});
}

pid_t CliTest::StartQvhost(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {QvhostProgram()};
    all.insert(all.end(), args.begin(), args.end());
    return Spawn(all, "/dev/null", "/dev/null");
}

// Reaps the child, so call it once per pid. A child killed by SIGKILL (9) gives 137; a pid of -1
// or a failed wait gives -1.
int WaitFor(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CliTest::Render(const std::string& in, const std::string& out,
                     const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"render", kReverb, in, out, "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = Qvhost(args);
    // A fatal assertion leaves only this function: the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(run.status, 0) << run.err;
}

std::vector<std::string> CliTest::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteSound(const std::string& path, const Sound& sound) {
    SF_INFO info{};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = sound.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(sound.Frames());
    const int subtype = sound.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        EXPECT_EQ(sf_writef_double(file, sound.samples.data(), frames), frames);
    } else {
        // libsndfile scales doubles to integers by 2^n - 1; ints at 2^31 move exactly.
        std::vector<int> ints;
        // Full scale 1.0 would become 2^31, one more than an int holds, so it is clamped to
        // 2147483647. 0.5 becomes 2^30, which is 16384 in a 16-bit file.
        for (const double s : sound.samples) {
            ints.push_back(static_cast<int>(
                std::fmax(std::fmin(s * 2147483648.0, 2147483647.0), -2147483648.0)));
        }
        EXPECT_EQ(sf_writef_int(file, ints.data(), frames), frames);
    }
    sf_close(file);
}

Sound ReadSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Sound sound;
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // An ASSERT cannot be used in a function that returns a value, so a file that fails to open
    // records a failure and gives a Sound without samples.
    if (file == nullptr) return sound;
    sound.format = info.format;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // Reading divides integers by a power of two: exact.
    EXPECT_EQ(sf_readf_double(file, sound.samples.data(), info.frames), info.frames);
    sf_close(file);
    return sound;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<double> FullRangeSignal(int bits, int channels, size_t frames) {
    const double steps = std::ldexp(1.0, bits - 1);
    const auto levels = static_cast<int64_t>(2 * steps);
    // A stride prime to the level count walks every level once before it repeats.
    const int64_t stride = bits == 8 ? 1 : (levels / 256) * 255 + 1;
    // Both ends and the halves first, then the walk.
    std::vector<double> samples = {-1.0, 1.0 - 1.0 / steps, 0.5, -0.5, 0.0, 1.0 / steps};
    // Fewer than six samples asked for cuts the opening values short.
    samples.resize(std::min(samples.size(), frames * static_cast<size_t>(channels)));
    for (size_t i = samples.size(); i < frames * static_cast<size_t>(channels); ++i) {
        // At 16 bits, sample 6 gives 6 * 65281 mod 65536 = 64006, hence 64006 / 32768 - 1, about
        // 0.953. Level 0 is -1.0 and the top level is one step below 1.0.
        const int64_t level = static_cast<int64_t>(i) * stride % levels;
        samples.push_back(static_cast<double>(level) / steps - 1.0);
    }
    return samples;
}

Sound Burst(int format, int channels, double seconds) {
    Sound sound;
    sound.format = format;
    sound.channels = channels;
    const auto frames = static_cast<size_t>(seconds * sound.rate);
    for (size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / sound.rate;
        // The tone has fallen to about 0.09 of its start when it is cut at 0.4 s. A shorter burst
        // therefore has no silence at its end.
        const double envelope = t < 0.4 ? std::exp(-6.0 * t) : 0.0;
        for (int c = 0; c < channels; ++c) {
            // Each channel has its own pitch, 330 Hz, 440 Hz and so on, so swapped channels do not
            // compare equal.
            const double tone = std::sin(2.0 * M_PI * (330.0 + 110.0 * c) * t);
            // Rounded to 8 bits, so every integer format holds the burst exactly.
            sound.samples.push_back(std::round(0.5 * envelope * tone * 128.0) / 128.0);
        }
    }
    return sound;
}

}  // namespace clitest
