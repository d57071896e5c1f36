// Running the qvhost program on real files: a private folder per test, the program's exit
// status and output, and sound files made and read with libsndfile.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace clitest {

inline const std::string kReverb = QV_REVERB_QVX;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Interleaved samples at full scale 1.0, with the file's format.
struct Sound {
    int format = 0;
    int channels = 1;
    int rate = 44100;
    std::vector<double> samples;

    size_t Frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// A folder of its own for each test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    CliTest();
    ~CliTest() override;

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // Runs bin/qvhost with `args`; stdout and stderr are collected.
    RunResult Qvhost(const std::vector<std::string>& args) const;
    // The same for any program, found on PATH when `program` has no '/'.
    RunResult Run(const std::string& program, const std::vector<std::string>& args) const;
    // Runs `script` with /bin/sh, for pipes and redirections.
    RunResult Shell(const std::string& script) const;
    // Starts bin/qvhost with `args` and returns at once; its output is discarded.
    pid_t StartQvhost(const std::vector<std::string>& args) const;
    // `qvhost render <reverb> in out -q extra...`, expected to succeed.
    void Render(const std::string& in, const std::string& out,
                const std::vector<std::string>& extra = {}) const;
    // Names of the files in the test's folder.
    std::vector<std::string> Files() const;

    // Runs the program `argv[0]` (found on PATH when it has no /) with the rest as its arguments.
    RunResult Run(const std::vector<std::string>& argv) const;

    std::filesystem::path dir_;
};

// A tmpfs of `kilobytes` mounted on `folder` while it lives, to fill a disk on purpose. Not
// Mounted() where the process may not mount; the test then skips.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

std::string QvhostProgram();
// The exit status of a started program, 128 + N when signal N ended it.
int WaitFor(pid_t pid);

// Samples stored exactly: integer PCM at the file's resolution, float as they are.
void WriteSound(const std::string& path, const Sound& sound);
Sound ReadSound(const std::string& path);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// `frames` frames of a signal that visits the whole range of a `bits`-bit sample, exactly
// representable at that resolution (every level for 8 bits).
std::vector<double> FullRangeSignal(int bits, int channels, size_t frames);
// A few seconds of something with a beginning and an end: a decaying tone burst, then silence.
Sound Burst(int format, int channels, double seconds);

}  // namespace clitest
