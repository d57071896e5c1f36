// What reaches the bridge from outside while it runs: control values no slider can take, saved
// states (good and damaged), and an effect that fails in the middle of a stream.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "TestHost.h"
#include "cli/CliTestSupport.h"

namespace lv2test {
namespace {

constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 512;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const char* const kSymbols[] = {"reverb_time", "diffusion", "decay",
                                "brightness",  "dry_out",   "wet_out"};

// Renders `blocks` blocks of a click train, with the controls set by `set` before activation
// and changed by `change` after the first block; returns channel 0.
template <typename Set, typename Change>
std::vector<float> Render(TestHost& host, Set set, Change change, int blocks = 6) {
    // Each call builds a fresh instance, so no reverb tail or control value carries over and two
    // results can be compared sample by sample.
    Instance instance(host, kReverbUri, kRate, kBlock);
    set(instance);
    instance.Activate();
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        // Called before the second block is rendered, so the first block runs with the old values
        // and the second is the first to see the new ones.
        if (b == 1) change(instance);
        for (int ch = 0; ch < 2; ++ch) {
            // The count starts again in each block, which puts six clicks at frames 0, 97, 194,
            // 291, 388 and 485.
            for (uint32_t i = 0; i < kBlock; ++i) instance.Input(ch)[i] = i % 97 == 0 ? 0.5f : 0.0f;
        }
        instance.Run(kBlock);
        out.insert(out.end(), instance.Output(0).begin(), instance.Output(0).begin() + kBlock);
    }
    return out;
}

TEST(ControlValues, HostileValuesAreClampedAsTheEffectClampsThem) {
    struct Case {
        const char* name;
        float hostile;
        std::map<std::string, float> clamped;  // what each port then reads as
    };
    // The expected values follow each slider's own range: 1e30 becomes 5000 for reverb_time, 400
    // for the dry and wet levels and 100 for the others, and -3 becomes 0 throughout. NaN has no
    // nearest end, so it gives the default.
    const std::vector<Case> cases = {
        {"NaN is the default", kNaN,
         {{"reverb_time", 100}, {"diffusion", 75}, {"decay", 25}, {"brightness", 10},
          {"dry_out", 90}, {"wet_out", 10}}},
        {"infinity is the maximum", kInf,
         {{"reverb_time", 5000}, {"diffusion", 100}, {"decay", 100}, {"brightness", 100},
          {"dry_out", 400}, {"wet_out", 400}}},
        {"minus infinity is the minimum", -kInf,
         {{"reverb_time", 0}, {"diffusion", 0}, {"decay", 0}, {"brightness", 0},
          {"dry_out", 0}, {"wet_out", 0}}},
        {"too large is the maximum", 1e30f,
         {{"reverb_time", 5000}, {"diffusion", 100}, {"decay", 100}, {"brightness", 100},
          {"dry_out", 400}, {"wet_out", 400}}},
        {"negative is the minimum", -3.0f,
         {{"reverb_time", 0}, {"diffusion", 0}, {"decay", 0}, {"brightness", 0},
          {"dry_out", 0}, {"wet_out", 0}}},
    };
    TestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hostile from the activation on, or from the second block on (a ramp towards it).
        const auto hostile = [&](Instance& i) {
            for (const char* symbol : kSymbols) i.Control(symbol) = c.hostile;
        };
        const auto clamped = [&](Instance& i) {
            for (const char* symbol : kSymbols) i.Control(symbol) = c.clamped.at(symbol);
        };
        const auto defaults = [](Instance&) {};
        const std::vector<float> out = Render(host, hostile, hostile);
        // Checked before the comparison, because a NaN sample is not equal even to itself and
        // would fail there without showing why.
        for (const float sample : out) ASSERT_TRUE(std::isfinite(sample));
        // The hostile run must match, sample for sample, one that was given the clamped values
        // directly.
        EXPECT_EQ(out, Render(host, clamped, clamped));
        // Both runs start from the defaults and change at the second block, which covers the move
        // from a good value to a hostile one.
        EXPECT_EQ(Render(host, defaults, hostile), Render(host, defaults, clamped));
    }
    // Clamping is silent: none of the runs above may have logged anything.
    EXPECT_TRUE(host.Messages().empty());
}

// The state interface's calls, with the saved properties in a map.
struct StateStore {
    std::map<LV2_URID, std::pair<uint32_t, std::vector<char>>> properties;  // type, bytes

    static LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t) {
        const auto* bytes = static_cast<const char*>(value);
        // Copies the bytes, so the saved value does not depend on the caller's memory after the
        // call. Storing a key again replaces its earlier value.
        static_cast<StateStore*>(handle)->properties[key] = {type, {bytes, bytes + size}};
        return LV2_STATE_SUCCESS;
    }
    static const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size,
                                uint32_t* type, uint32_t* flags) {
        auto& properties = static_cast<StateStore*>(handle)->properties;
        const auto found = properties.find(key);
        // A null return tells the plugin that the property was never saved.
        if (found == properties.end()) return nullptr;
        *size = found->second.second.size();
        *type = found->second.first;
        *flags = LV2_STATE_IS_POD;
        // Points into the map, so it is valid only while that entry stays unchanged.
        return found->second.second.data();
    }

    float Value(LV2_URID key) const {
        float value = 0;
        // The saved bytes have no float type of their own, so they are copied into one. The entry
        // must exist and hold at least four bytes.
        std::memcpy(&value, properties.at(key).second.data(), sizeof value);
        return value;
    }
};

TEST(ControlValues, StateSavesAndRestoresTheSliders) {
    TestHost host;
    const LV2_URID floatType = host.Map(LV2_ATOM__Float);
    const auto key = [&](const std::string& symbol) {
        return host.Map(("urn:qvhost:lv2:slider:" + symbol).c_str());
    };
    Instance first(host, kReverbUri, kRate, kBlock);
    first.Control("wet_out") = 35.0f;
    first.Control("decay") = 250.0f;  // out of range: saved as the effect takes it
    first.Activate();
    first.Run(kBlock);
    const auto* state =
        static_cast<const LV2_State_Interface*>(first.Extension(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    StateStore saved;
    ASSERT_EQ(state->save(first.Handle(), StateStore::Store, &saved, 0, nullptr),
              LV2_STATE_SUCCESS);
    // All six sliders are saved, not only the two that were set; reverb_time below still has its
    // default of 100.
    ASSERT_EQ(saved.properties.size(), 6u);
    EXPECT_EQ(saved.Value(key("wet_out")), 35.0f);
    EXPECT_EQ(saved.Value(key("decay")), 100.0f);
    EXPECT_EQ(saved.Value(key("reverb_time")), 100.0f);
    EXPECT_EQ(saved.properties.at(key("wet_out")).first, floatType);

    // A second instance takes the state; a damaged one keeps what it cannot read.
    Instance second(host, kReverbUri, kRate, kBlock);
    // Works on a copy, so the good state stays whole and only two of the six properties are
    // spoilt.
    StateStore damaged = saved;
    damaged.properties[key("diffusion")] = {floatType, {0, 0}};                 // too short
    const float nan = kNaN;
    // The right type and size but no usable number, so this entry passes the checks that the short
    // one fails.
    damaged.properties[key("brightness")].second.assign(reinterpret_cast<const char*>(&nan),
                                                        reinterpret_cast<const char*>(&nan) + 4);
    // The interface taken from the first instance serves the second as well, since the handle says
    // which instance is meant. One bad property makes the whole call report an error, yet the good
    // ones are still taken, as wet_out shows below.
    EXPECT_EQ(state->restore(second.Handle(), StateStore::Retrieve, &damaged, 0, nullptr),
              LV2_STATE_ERR_BAD_TYPE);
    StateStore again;
    // Saving again is how the test reads what the second instance took over; it has not been
    // activated or run.
    ASSERT_EQ(state->save(second.Handle(), StateStore::Store, &again, 0, nullptr),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(again.Value(key("wet_out")), 35.0f);
    EXPECT_EQ(again.Value(key("decay")), 100.0f);
    EXPECT_EQ(again.Value(key("diffusion")), 75.0f);   // kept its default
    EXPECT_EQ(again.Value(key("brightness")), 10.0f);  // NaN reads as the default
}

using FailingEffect = clitest::CliTest;

TEST_F(FailingEffect, ItsErrorSilencesTheBlocksAndIsReportedOnce) {
    const clitest::RunResult written =
        Qvhost({"lv2", std::string(QV_FIXTURES_DIR) + "/fail-on-slider.qvx", dir_.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    TestHost host(PathOf("qv-fail-on-slider.lv2"));
    Instance instance(host, "urn:qvhost:QV%20Fail%20On%20Slider-mono", kRate, 64);
    instance.Activate();
    std::vector<bool> sounded;
    // The pattern has two failures in a row, a recovery, and another failure, so an effect that
    // stayed silent after its first error would be caught.
    for (const float fail : {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}) {
        instance.Control("fail") = fail;
        std::fill(instance.Input(0).begin(), instance.Input(0).end(), 0.25f);
        // 9.0 is neither silence nor within the range accepted as copied sound, so a block the
        // plugin did not write fails the check below.
        std::fill(instance.Output(0).begin(), instance.Output(0).end(), 9.0f);
        instance.Run(64);
        const auto& output = instance.Output(0);
        const auto all = [&](auto test) { return std::all_of(output.begin(), output.end(), test); };
        const bool silent = all([](float s) { return s == 0; });
        const bool copied = all([](float s) { return s >= 0.25f && s < 1; });
        // A block must be wholly one or the other; a mix of silence and sound fails.
        EXPECT_TRUE(silent || copied);
        sounded.push_back(copied);
    }
    // A block fails when its "Fail" slider ends high; its output is silence.
    EXPECT_EQ(sounded, (std::vector<bool>{true, false, false, true, false, true}));
    EXPECT_TRUE(host.Messages().empty());  // run itself calls no logging
    instance.Deactivate();
    // Three blocks failed, but only one message arrives, and not before Deactivate.
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_NE(host.Messages()[0].find("code 77: failing on request"), std::string::npos)
        << host.Messages()[0];
}

}  // namespace
}  // namespace lv2test
