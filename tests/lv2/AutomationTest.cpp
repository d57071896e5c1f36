// A host's automation reaches the bridge as one value per control and block, the value at the
// block's start. The bridge applies it from that block on and continues its slope within the
// block, so a ramp sounds as qvhost's keyframes do at every buffer size: away from where a
// ramp turns (where one value per block cannot say when it turned) to within 1e-4, and with no
// step in the gain where it turns.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "TestHost.h"
#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 1.5;

struct Key {
    double time;
    double value;
};

// Gain in percent: down, up, held, down; linear between keys and held after the last.
const std::vector<Key> kKeys = {{0.0, 100}, {0.3, 20}, {0.7, 180}, {1.0, 180}, {1.2, 50}};

double ValueAt(double time) {
    if (time >= kKeys.back().time) return kKeys.back().value;
    size_t i = 1;
    while (kKeys[i].time < time) ++i;
    const Key& a = kKeys[i - 1];
    const Key& b = kKeys[i];
    return a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time);
}

double LargestStep(const std::vector<double>& samples, int channels) {
    double largest = 0;
    for (size_t i = static_cast<size_t>(channels); i < samples.size(); ++i) {
        largest = std::max(largest, std::abs(samples[i] - samples[i - channels]));
    }
    return largest;
}

using Automation = clitest::CliTest;

TEST_F(Automation, ARampFollowsQvhostsKeyframesAtEveryBufferSize) {
    ASSERT_EQ(Qvhost({"lv2", std::string(QV_FIXTURES_DIR) + "/c-gain.qvx", dir_.string()}).status,
              0);
    // A low tone, on which a step in the gain would stand out.
    clitest::Sound input{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, {}};
    const auto frames = static_cast<size_t>(kSeconds * kRate);
    for (size_t f = 0; f < frames; ++f) {
        const double tone = 0.5 * std::sin(2 * std::numbers::pi * 110.0 * f / kRate);
        input.samples.push_back(tone);
        input.samples.push_back(-tone);
    }
    clitest::WriteSound(PathOf("in.wav"), input);
    std::string keys;
    for (const Key& key : kKeys) {
        if (!keys.empty()) keys += ',';
        keys += std::to_string(key.value);
        keys += '@';
        keys += std::to_string(key.time);
    }
    const clitest::RunResult rendered =
        Qvhost({"render", std::string(QV_FIXTURES_DIR) + "/c-gain.qvx", PathOf("in.wav"),
                PathOf("qvhost.wav"), "-q", "--quality", "draft", "--block", "1", "--set",
                "gain=" + keys});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::vector<double> expected = clitest::ReadSound(PathOf("qvhost.wav")).samples;
    ASSERT_EQ(expected.size(), input.samples.size());

    TestHost host(PathOf("qvx-c-gain.lv2"));
    for (const uint32_t block : {256u, 1024u, 4096u}) {
        SCOPED_TRACE(block);
        Instance gain(host, "urn:qvhost:QVX%20C%20Gain", kRate, block);
        gain.Control("gain") = static_cast<float>(ValueAt(0));
        gain.Activate();
        std::vector<double> out;
        for (size_t start = 0; start < frames; start += block) {
            const auto count = static_cast<uint32_t>(std::min<size_t>(block, frames - start));
            gain.Control("gain") = static_cast<float>(ValueAt(static_cast<double>(start) / kRate));
            for (uint32_t i = 0; i < count; ++i) {
                for (int ch = 0; ch < 2; ++ch) {
                    gain.Input(ch)[i] = static_cast<float>(input.samples[(start + i) * 2 + ch]);
                }
            }
            gain.Run(count);
            for (uint32_t i = 0; i < count; ++i) {
                for (int ch = 0; ch < 2; ++ch) out.push_back(gain.Output(ch)[i]);
            }
        }
        // Outside one block before to two after each key, the keyframes' sound.
        double largestOff = 0;
        for (size_t f = 0; f < frames; ++f) {
            const bool nearKey = std::any_of(kKeys.begin(), kKeys.end(), [&](const Key& key) {
                const double k = key.time * kRate;
                return f + block >= k && f <= k + 2.0 * block;
            });
            if (nearKey) continue;
            for (int ch = 0; ch < 2; ++ch) {
                largestOff = std::max(largestOff, std::abs(out[f * 2 + ch] - expected[f * 2 + ch]));
            }
        }
        EXPECT_LT(largestOff, 1e-4);
        // Past a turn the slope runs on to the block's end, and the tone's own step grows with
        // the gain (by 19 % at 4096 frames, at the turn to the loudest); a step in the gain at a
        // block's start would be several times the keyframes' largest.
        EXPECT_LE(LargestStep(out, 2), LargestStep(expected, 2) * 1.2);
    }
}

}  // namespace
}  // namespace lv2test
