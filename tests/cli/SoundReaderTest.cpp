// A file cut short after it was opened: the read fails with the reason, not libsndfile's
// "No Error".
#include <unistd.h>

#include "CliTestSupport.h"
#include "toolbox/SoundReader.h"

namespace clitest {
namespace {

TEST_F(CliTest, AFileCutWhileReadSaysWhereItEnds) {
    WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0));
    qvcli::SoundReader reader(PathOf("in.wav"));
    std::vector<short> frames(44100);
    ASSERT_TRUE(reader.Read(0, 1000, frames.data())) << reader.Error();
    ASSERT_EQ(truncate(PathOf("in.wav").c_str(), 44 + 2000 * 2), 0);
    EXPECT_FALSE(reader.Read(1000, 44100, frames.data()));
    EXPECT_EQ(reader.Error(), "cannot read frames 1000 to 44100 of " + PathOf("in.wav") +
                                  ": it ends at frame 2000, cut short while it was read");
}

}  // namespace
}  // namespace clitest
