// The reverb's renders, as a host drives them, and the host's cosine give the same bits on every
// machine the project builds for: their digests are one table, same-samples.digests, written
// once and checked by every build (x86-64 at each kernel path, AArch64, Windows).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Noise.h"
#include "ReverbSession.h"
#include "DigestTable.h"
#include <qvhost/Digest128.h>

namespace {

constexpr const char* kTableFile = QV_SOURCE_DIR "/tests/host/same-samples.digests";
constexpr double kRate = 44100.0;

struct Scenario {
    std::string name;
    qvhost::SampleType type = qvhost::SampleType::Int16;
    int16_t channels = 2;
    int32_t quality = 0;
    int32_t block = 4096;
    std::map<int32_t, std::vector<qvhost::Keyframe>> sliders;  // by position
};

// Every sample type in mono and stereo; a ramp of each slider over the whole range; the shortest
// and longest Reverb Time; blocks of 64 and 4096 frames; high quality, whose second pass starts
// from a saved state of the feedback cache.
std::vector<Scenario> Scenarios() {
    using qvhost::SampleType;
    std::vector<Scenario> all;
    const std::pair<SampleType, const char*> types[] = {
        {SampleType::Int16, "pcm16"}, {SampleType::Int8, "pcm8"}, {SampleType::Float32, "float"}};
    for (const auto& [type, name] : types) {
        for (int16_t channels : {1, 2}) {
            Scenario s;
            s.name = std::string(name) + (channels == 1 ? " mono" : " stereo");
            s.type = type;
            s.channels = channels;
            all.push_back(s);
        }
    }
    const char* sliderNames[] = {"reverb time", "diffusion", "decay", "brightness", "dry out", "wet out"};
    const double highs[] = {5000.0, 100.0, 100.0, 100.0, 100.0, 100.0};
    for (int32_t position = 1; position <= 6; ++position) {
        Scenario s;
        s.name = std::string("ramp of ") + sliderNames[position - 1];
        s.type = SampleType::Float32;
        s.sliders[position] = {{0.1, 0.0}, {1.9, highs[position - 1]}};
        all.push_back(s);
    }
    for (double ms : {0.0, 5000.0}) {
        Scenario s;
        s.name = "reverb time " + std::to_string(int(ms)) + " ms";
        s.sliders[1] = {{0.0, ms}};
        s.sliders[3] = {{0.0, 80.0}};
        all.push_back(s);
    }
    for (int32_t block : {64, 4096}) {
        Scenario s;
        s.name = "blocks of " + std::to_string(block) + ", brightness moving";
        s.block = block;
        s.sliders[4] = {{0.0, 5.0}, {2.0, 95.0}};
        all.push_back(s);
    }
    Scenario high;
    high.name = "high quality, a second pass from the cache";
    high.quality = QVX_QUALITY_HIGH;
    high.sliders[3] = {{0.0, 60.0}};
    all.push_back(high);
    return all;
}

// Two seconds of noise; a high-quality scenario renders [1.5 s, 2 s) again after the whole pass.
std::string Render(ReverbEffect& effect, const Scenario& s) {
    const qvhost::SoundFormat sound = qvhost::MakeSoundFormat(s.type, kRate, s.channels, 2 * 44100);
    const std::vector<unsigned char> frames = NoiseFrames(sound, 11);
    auto instance = effect.NewInstance(s.quality);
    if (instance == nullptr) return effect.Error();
    for (const auto& [position, keys] : s.sliders) instance->SetKeyframes(position, keys);
    std::vector<unsigned char> output;
    if (!RenderSpan(*instance, sound, frames, 0, sound.frames, output, s.block).result.Ok()) {
        return "render failed";
    }
    if (s.quality == QVX_QUALITY_HIGH &&
        !RenderSpan(*instance, sound, frames, 66150, sound.frames - 66150, output, s.block).result.Ok()) {
        return "second pass failed";
    }
    qvhost::Digest128 digest;
    digest.Add(output.data(), output.size());
    return DigestHex(digest);
}

// The cosine over the effect's range, every Brightness the slider's steps give, and beyond.
std::map<std::string, std::string> CosineDigests() {
    const QvxHostUtilities& utilities = *qvhost::Host::Utilities();
    qvhost::Digest128 effectRange, wide;
    for (int i = 0; i <= 200000; ++i) effectRange.AddValue(utilities.Cos(i / 200000.0 * 3.141592653589793));
    for (double x = 0.7; x < 1e300; x *= 1.37) {
        wide.AddValue(utilities.Cos(x));
        wide.AddValue(utilities.Cos(-x * 1.01));
    }
    return {{"cosine over [0, pi]", DigestHex(effectRange)},
            {"cosine up to 1e300", DigestHex(wide)}};
}

std::map<std::string, std::string> AllDigests() {
    std::map<std::string, std::string> digests = CosineDigests();
    qvhost::Host host;
    ReverbEffect effect(host);
    if (!effect.Error().empty()) return {{"effect", effect.Error()}};
    for (const Scenario& s : Scenarios()) digests["render " + s.name] = Render(effect, s);
    return digests;
}

TEST(SameSamplesTest, EveryDigestOfTheTable) {
    ExpectDigestTable(AllDigests(), kTableFile, "QV_WRITE_SAME_SAMPLES");
}

}  // namespace
