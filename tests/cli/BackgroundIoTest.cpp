/*
 * Checks the threads that stand between a render and its sound files by calling WriteBehind and
 * ReadAhead directly, without starting the qvhost program. The write tests push 16-bit frames
 * through Write and then call Finish, and judge the result by the file read back or by the error
 * text. The read test makes a file with WriteSound and asks Read for frame ranges, begin included
 * and end not. Samples are 16-bit levels throughout, so dividing by 32768 loses nothing and the
 * comparisons can be exact.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "CliTestSupport.h"
#include "ReadAhead.h"
#include "toolbox/SoundReader.h"
#include "toolbox/SoundWriter.h"
#include "WriteBehind.h"

namespace clitest {
namespace {

class BackgroundIo : public CliTest {};

// Pieces of every size, across many buffers of the thread, arrive whole and in order.
TEST_F(BackgroundIo, FramesArriveInOrder) {
    const std::string path = PathOf("out.wav");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<int16_t> samples(2 * 300000);
    // 7919 is odd, so the low 16 bits pass through all 65536 values before repeating; frames lost,
    // doubled or swapped show up as wrong samples.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7919);
    {
        // The inner scope destroys behind first, then writer, and both before the descriptor is
        // closed.
        qvcli::SoundWriter writer(fd, path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                                  qvhost::SampleType::Int16);
        qvcli::WriteBehind behind(writer, 2 * sizeof(int16_t));
        size_t frame = 0;
        // Pieces run 1, 4, 13, 40, 121 and so on, wrapping so that none is empty or longer than
        // 70001 frames.
        for (size_t piece = 1; frame < samples.size() / 2; piece = piece * 3 % 70001 + 1) {
            const size_t count = std::min(piece, samples.size() / 2 - frame);
            ASSERT_TRUE(behind.Write(&samples[2 * frame], static_cast<int64_t>(count)));
            frame += count;
        }
        ASSERT_TRUE(behind.Finish()) << behind.Error();
    }
    close(fd);
    const Sound read = ReadSound(path);
    ASSERT_EQ(read.samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(read.samples[i], samples[i] / 32768.0) << "sample " << i;
    }
}

// A failed write stops the render at the next frames handed over, with the file's reason.
TEST_F(BackgroundIo, FailureReachesTheRender) {
    // Opening /dev/full succeeds; writing to it fails with "No space left on device".
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    qvcli::SoundWriter writer(fd, "full.wav", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 1, 48000,
                              qvhost::SampleType::Int16);
    qvcli::WriteBehind behind(writer, sizeof(int16_t));
    const std::vector<int16_t> block(4096);
    bool accepted = true;
    // The failure comes from another thread, so early blocks may still be accepted. The bound,
    // about 82 MB, ends the loop if no failure is ever reported.
    for (int i = 0; i < 10000 && accepted; ++i) accepted = behind.Write(block.data(), 4096);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(behind.Finish());
    EXPECT_EQ(behind.Error(), "cannot write full.wav: No space left on device");
    close(fd);
}

// Requests of any size, in order, again from earlier frames and from far ahead, get the file's
// frames; a request past the end fails with a reason.
TEST_F(BackgroundIo, ReadAheadGivesTheFramesAskedFor) {
    Sound sound{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, {}};
    for (int64_t i = 0; i < 2 * 200000; ++i) {
        sound.samples.push_back(static_cast<double>(i * 7919 % 65536 - 32768) / 32768.0);
    }
    WriteSound(PathOf("in.wav"), sound);
    qvcli::SoundReader reader(PathOf("in.wav"));
    qvcli::ReadAhead ahead(reader, 2 * sizeof(int16_t));
    // {1000, 2000} goes back after frame 140000 was reached, {199000, 200000} jumps ahead, and {5,
    // 199999} covers nearly the whole file in one request.
    const struct { int64_t begin, end; } requests[] = {
        {0, 1}, {1, 4096}, {4096, 70000}, {70000, 140000}, {1000, 2000}, {199000, 200000},
        {5, 199999}, {140000, 200000}};
    for (const auto& request : requests) {
        std::vector<int16_t> got(static_cast<size_t>(2 * (request.end - request.begin)));
        ASSERT_TRUE(ahead.Read(request.begin, request.end, got.data())) << ahead.Error();
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i] / 32768.0, sound.samples[static_cast<size_t>(2 * request.begin) + i])
                << "frames " << request.begin << " to " << request.end << ", sample " << i;
        }
    }
    std::vector<int16_t> past(4);
    // Frame 199999 exists and 200000 does not: a request that is only partly there fails as a
    // whole.
    EXPECT_FALSE(ahead.Read(199999, 200001, past.data()));
    EXPECT_EQ(ahead.Error(), "cannot read frames 199999 to 200001 of " + PathOf("in.wav") +
                                 ": it has 200000");
}

}  // namespace
}  // namespace clitest
