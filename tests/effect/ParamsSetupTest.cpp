/*
 * Tests the slider definitions that the built effect hands to the host during parameter set-up.
 * The fixture runs global set-up first, because the effect's texts are loaded there, and then
 * creates the instance that collects the definitions. Records are compared byte by byte with
 * images built from a table of expected values, so a misplaced field or a stray byte fails as well
 * as a wrong value. Further tests cover a refused slider, localised names cut to the field, and
 * the built-in names used when the host has no text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "BuiltEffect.h"
#include "host/HostAbi.h"
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/testing/FaultInjection.h>

namespace {

using Bytes = std::array<unsigned char, sizeof(QvxParamDef)>;

struct ExpectedSlider {
    const char* name;
    int32_t flags;
    float value;
    float validMin, validMax, sliderMin, sliderMax;
    int16_t precision;
    int16_t displayFlags;
    float sliderTuning;
};

// In the order the sliders are defined; tests use the same index here and in Definitions().
const ExpectedSlider kExpected[6] = {
    {"Reverb Time (ms)", 2, 100, 0, 5000, 0, 300, 2, 0, 0.1f},
    {"Diffusion", 0, 75, 0, 100, 0, 100, 2, 1, 0.1f},
    {"Decay", 0, 25, 0, 100, 0, 100, 2, 1, 0.1f},
    {"Brightness", 0, 10, 0, 100, 0, 100, 2, 1, 10.0f},
    {"Dry Out", 0, 90, 0, 400, 0, 100, 2, 1, 0.1f},
    {"Wet Out", 0, 10, 0, 400, 0, 100, 2, 1, 0.1f},
};

// The type of the value decides how many bytes are written: the int16_t precision at 124 must end
// before the display flags at 126.
template <typename T>
void Put(Bytes& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The record the host must receive, laid out by offset rather than through QvxParamDef's fields.
Bytes ExpectedRecord(const ExpectedSlider& s, const std::string& name) {
    // Bytes not set below must be zero in the real record too, including the terminator after the
    // name, which is copied without one.
    Bytes bytes{};
    Put(bytes, 12, int32_t{10});
    std::memcpy(bytes.data() + 16, name.data(), name.size());
    Put(bytes, 48, s.flags);
    // The default value appears twice in the record, as a double here and as a float at 120.
    Put(bytes, 56, double{s.value});
    Put(bytes, 104, s.validMin);
    Put(bytes, 108, s.validMax);
    Put(bytes, 112, s.sliderMin);
    Put(bytes, 116, s.sliderMax);
    Put(bytes, 120, s.value);
    Put(bytes, 124, s.precision);
    Put(bytes, 126, s.displayFlags);
    Put(bytes, 132, s.sliderTuning);
    return bytes;
}

Bytes RecordBytes(const QvxParamDef& def) {
    Bytes bytes;
    std::memcpy(bytes.data(), &def, sizeof def);
    return bytes;
}

::testing::AssertionResult SameRecord(const Bytes& actual, const Bytes& expected) {
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int{actual[i]} << ", expected " << int{expected[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

class ParamsSetupTest : public BuiltEffectTest {
protected:
    void SetUp() override {
        BuiltEffectTest::SetUp();
        effect_ = std::make_unique<qvhost::Effect>(host_, filterMain_);
        ASSERT_TRUE(effect_->GlobalSetup().Ok());
        instance_ = std::make_unique<qvhost::EffectInstance>(*effect_);
    }
    // The instance was made from the effect, so it goes first. Only after both are gone must the
    // host's heap hold no handles.
    void TearDown() override {
        instance_.reset();
        effect_.reset();
        EXPECT_EQ(host_.Heap().LiveHandles(), 0u);
    }

    std::unique_ptr<qvhost::Effect> effect_;
    std::unique_ptr<qvhost::EffectInstance> instance_;
};

TEST_F(ParamsSetupTest, DefinesSixSlidersWithExactRecords) {
    instance_->Out().numParams = 0;
    ASSERT_TRUE(instance_->ParamsSetup().Ok());
    // One more than the six sliders. The count was set to 0 above so that it must be written by
    // the call.
    EXPECT_EQ(instance_->Out().numParams, 7);
    ASSERT_EQ(instance_->Definitions().size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(kExpected[k].name);
        EXPECT_TRUE(SameRecord(RecordBytes(instance_->Definitions()[k]),
                               ExpectedRecord(kExpected[k], kExpected[k].name)));
    }
}

TEST_F(ParamsSetupTest, StopsAtTheFirstRefusedSlider) {
    instance_->Out().numParams = 1234;
    // The third call returns 5: three calls are counted, two definitions are kept, and numParams
    // keeps its earlier value.
    qvhost::testing::FaultInjection::FailAddParamAt(*instance_, 3, 5);
    EXPECT_EQ(instance_->ParamsSetup().code, 5);
    EXPECT_EQ(instance_->AddParamCalls(), 3u);
    EXPECT_EQ(instance_->Definitions().size(), 2u);
    EXPECT_EQ(instance_->Out().numParams, 1234);
}

struct LocalisedName {
    int32_t textIndex;
    size_t slider;
    std::string text;
    std::string name;
};

TEST_F(ParamsSetupTest, NamesComeFromTheStringTableAndAreCutToTheField) {
    const std::string long40 = "Nachhallzeit in Millisekunden, gerundet";
    // "e" with an acute accent is two bytes; here it straddles the 31st byte.
    const std::string accented = std::string(30, 'a') + "\xC3\xA9" + "b";
    // The text index does not follow from the slider: texts 1 to 4 name sliders 0 to 3, but slider
    // 5 takes text 7. The name field holds 31 bytes and a terminator, so 31 letters fit whole and
    // the 39-byte text loses its last 8. In the accented text a cut at 31 would split the two-byte
    // letter, so the whole letter goes and 30 bytes remain.
    const LocalisedName cases[] = {
        {1, 0, "Nachhallzeit (ms)", "Nachhallzeit (ms)"},
        {7, 5, "Nass", "Nass"},
        {4, 3, std::string(31, 'b'), std::string(31, 'b')},
        {2, 1, long40, long40.substr(0, 31)},
        {3, 2, accented, std::string(30, 'a')},
    };
    for (const LocalisedName& c : cases) {
        SCOPED_TRACE(c.text);
        host_.SetLocalisedText(c.textIndex, c.text);
        // The other language's table is the one loaded at global set-up.
        ASSERT_TRUE(effect_->GlobalSetdown().Ok());
        ASSERT_TRUE(effect_->GlobalSetup().Ok());
        ASSERT_TRUE(instance_->ParamsSetup().Ok());
        ASSERT_EQ(instance_->Definitions().size(), 6u);
        const ExpectedSlider& slider = kExpected[c.slider];
        EXPECT_TRUE(SameRecord(RecordBytes(instance_->Definitions()[c.slider]),
                               ExpectedRecord(slider, c.name)));
    }
}

const char* NoText(void*, int32_t, int32_t, int32_t) { return nullptr; }

TEST_F(ParamsSetupTest, MissingTextsFallBackToTheBuiltInNames) {
    host_.FillInRecord(in_, instance_->Ref());
    // Must follow FillInRecord, which would otherwise put the host's own text callback back.
    in_.GetString = NoText;
    in_.globalData = effect_->GlobalData();
    ASSERT_EQ(Run(QVX_CMD_PARAMS_SETUP), 0);
    ASSERT_EQ(instance_->Definitions().size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_STREQ(instance_->Definitions()[k].name, kExpected[k].name);
    }
}

}  // namespace
