// Slider settings and keyframes: every way of writing the same automation renders the same
// sound, and automation differs from holding a value.
#include "CliTestSupport.h"

namespace clitest {
namespace {

class Automation : public CliTest {
protected:
    void SetUp() override {
        WriteSound(PathOf("in.wav"), Burst(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1.0));
    }
    std::vector<double> RenderedWith(const std::vector<std::string>& settings) {
        std::vector<std::string> options;
        for (const std::string& s : settings) options.insert(options.end(), {"--set", s});
        Render(PathOf("in.wav"), PathOf("out.wav"), options);
        return ReadSound(PathOf("out.wav")).samples;
    }
};

TEST_F(Automation, SpellingsOfOneSettingRenderAlike) {
    const std::vector<std::vector<std::vector<std::string>>> groups = {
        {{"wet-out=40"}, {"Wet Out=40"}, {"WET_OUT=40"}, {"wet-out=40@0,40@0.8"}},
        {{"reverb-time=250"}, {"Reverb Time (ms)=250"}, {"reverb-time=100", "reverb-time=250"}},
        {{"decay=10@0,90@0.5"}, {"decay=10@0s,90@500ms"}, {"decay=10@0,90@22050f"}},
    };
    for (const auto& group : groups) {
        const auto first = RenderedWith(group.front());
        for (const auto& settings : group) {
            EXPECT_EQ(RenderedWith(settings), first) << settings.back();
        }
    }
}

TEST_F(Automation, KeyframesChangeTheSoundWhereTheyChange) {
    const auto held = RenderedWith({"wet-out=0"});
    const auto ramped = RenderedWith({"wet-out=0@0.5,80@0.9"});
    // Held at 0 until 0.5 s: all but the block that ramps across 0.5 s is left alone.
    ASSERT_EQ(ramped.size(), held.size());
    EXPECT_TRUE(std::equal(held.begin(), held.begin() + 22050 - 4096, ramped.begin()));
    EXPECT_NE(ramped, held);
}

}  // namespace
}  // namespace clitest
