/*
 * Drives the effect's audio set-up and set-down commands and checks the span they answer, the
 * state handle they keep in frameData, and the pass end they store in the sequence data. A set-up
 * reads the sliders, sound format and quality, then answers how far before the requested start the
 * host must begin feeding input. Low quality derives that lead from the reverb time, while high
 * quality starts from a saved cache state or from sample 0. Passes have to be closed before the
 * next is opened, since a set-up during an open pass answers no new span.
 */
#include <cstdint>
#include <limits>

#include "AudioPassFixture.h"
#include "entry/CommandHandlers.h"
#include "entry/SliderTable.h"
#include <qvhost/testing/FaultInjection.h>

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using AudioSetupTest = AudioPassTest;

// A fresh state has the right magic but nothing prepared in it; linesReady is what tells it from a
// restored one, where it is 1. A failed ASSERT_NE returns from this helper only, and the calling
// test runs on.
void ExpectFreshState(const ReverbState* state) {
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->magic, kReverbStateMagic);
    EXPECT_EQ(state->linesReady, 0);
    EXPECT_EQ(state->filterReady, 0);
    EXPECT_EQ(state->filterHandle, nullptr);
    EXPECT_EQ(state->filterMemory, nullptr);
    EXPECT_EQ(state->brightnessCoef, 0.0);
}

TEST_F(AudioSetupTest, LeadInFollowsTheLongerReverbTime) {
    // In the first row 100 ms at 44100 Hz is 4410 samples, so the answer starts at 44100 - 4410 =
    // 39690 and lasts 4410 + 4410 = 8820. In the 1 ms row 44.1 samples become 45, giving 100 - 45
    // = 55.
    const struct {
        const char* name;
        double rate;
        double timeAtStart, timeAtEnd;  // ms
        int32_t start, duration;
        int32_t answeredStart, answeredDuration;
    } cases[] = {
        {"100 ms at 44100 Hz", 44100.0, 100.0, 100.0, 44100, 4410, 39690, 8820},
        {"the end's 1000 ms decides", 44100.0, 300.0, 1000.0, 88200, 100, 44100, 44200},
        {"the start's 1000 ms decides", 44100.0, 1000.0, 300.0, 88200, 100, 44100, 44200},
        {"start inside the lead", 44100.0, 100.0, 100.0, 1000, 500, 0, 1500},
        {"0 ms: no lead", 48000.0, 0.0, 0.0, 5000, 10, 5000, 10},
        {"1 ms rounds up", 44100.0, 1.0, 1.0, 100, 10, 55, 55},
        // Values a host should never send are held in the slider's range or read as the default.
        {"NaN is the default 100 ms", 44100.0, kNaN, kNaN, 44100, 4410, 39690, 8820},
        {"below the range is 0 ms", 44100.0, -300.0, -1.0, 5000, 10, 5000, 10},
        {"infinity is 5000 ms", 44100.0, kInf, 0.0, 441000, 10, 220500, 220510},
        {"a lead beyond 32 bits starts at 0", 1e12, 100.0, 100.0, 1000, 10, 0, 1010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSound(c.rate, 1, QVX_FORMAT_PCM, 2);
        // The two ends are written separately because the lead must cover the larger of them,
        // whichever end it is on.
        SetSliderEnds(kSliderReverbTime, c.timeAtStart, c.timeAtEnd);
        const qvhost::CommandResult result = SetupPass(c.start, c.duration, kLow);
        ASSERT_EQ(result.code, QVX_ERR_NONE);
        EXPECT_EQ(Out().startSample, c.answeredStart);
        EXPECT_EQ(Out().durationSamples, c.answeredDuration);
        // The pass end comes from the requested span, not the answered one, though both finish at
        // the same sample: 44100 + 4410 and 39690 + 8820 are each 48510.
        EXPECT_EQ(Sequence()->passEnd, c.start + c.duration);
        ExpectFreshState(State());
        EXPECT_EQ(Out().frameData, In().frameData);
        // Without this the next row's set-up would find the pass still open and leave the answered
        // span as it was.
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
}

TEST_F(AudioSetupTest, HighQualityRunsFromZeroThenFromTheSavedState) {
    // Nothing is cached yet, so the reverb has to be run from the first sample: 500000 + 4410 =
    // 504410 samples.
    ASSERT_EQ(SetupPass(500000, 4410, kHigh).code, QVX_ERR_NONE);
    EXPECT_EQ(Out().startSample, 0);
    EXPECT_EQ(Out().durationSamples, 504410);
    ExpectFreshState(State());
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    // A pass that ends at sample 441000 leaves its state there.
    ASSERT_EQ(SetupPass(440000, 1000, kHigh).code, QVX_ERR_NONE);
    // The pass ends at 440000 + 1000 = 441000, so this block reaches its end and triggers the save
    // without any audio being processed.
    ASSERT_EQ(RenderEmptyBlockAt(441000).code, QVX_ERR_NONE);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    const QvxMemHandle saved = Slot(0).entries[0].state;
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(Slot(0).entries[0].position, 441000);

    ASSERT_EQ(SetupPass(500000, 4410, kHigh).code, QVX_ERR_NONE);
    EXPECT_EQ(Out().startSample, 441000);
    // The answer covers only what lies between the saved position and the pass end, 63410 samples.
    EXPECT_EQ(Out().durationSamples, 500000 - 441000 + 4410);
    ASSERT_NE(State(), nullptr);
    // The pass works on a copy. If it held the cache's own handle, set-down would dispose a state
    // that the slot still names.
    EXPECT_NE(In().frameData, saved);
    EXPECT_EQ(Out().frameData, In().frameData);
    EXPECT_EQ(State()->linesReady, 1);
    EXPECT_EQ(Slot(0).entries[0].state, saved);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    // Low quality never consults the cache.
    ASSERT_EQ(SetupPass(500000, 4410, kLow).code, QVX_ERR_NONE);
    // The saved state at 441000 is still there, but the start is the plain 100 ms lead, 495590.
    EXPECT_EQ(Out().startSample, 500000 - 4410);
    ExpectFreshState(State());
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    // Changed parameters drop every saved state before the restore is tried.
    SetSlider(kSliderDecay, 50.0);
    ASSERT_EQ(SetupPass(500000, 4410, kHigh).code, QVX_ERR_NONE);
    EXPECT_EQ(Out().startSample, 0);
    ExpectFreshState(State());
    // The entry is emptied and the slot's rate goes back to 0.0, the mark of a free slot, so no
    // later pass can restore a state made with the old decay.
    EXPECT_EQ(Slot(0).entries[0].state, nullptr);
    EXPECT_EQ(Slot(0).rate, 0.0);
}

TEST_F(AudioSetupTest, SetupWhilePassIsOpenOnlyMovesThePassEnd) {
    ASSERT_EQ(SetupPass(44100, 4410, kLow).code, QVX_ERR_NONE);
    const QvxMemHandle state = In().frameData;
    const size_t handles = host.Heap().LiveHandles();
    // These marker values would be overwritten if the second set-up answered a span.
    Out().startSample = -7;
    Out().durationSamples = -8;

    ASSERT_EQ(SetupPass(88200, 100, kLow).code, QVX_ERR_NONE);
    EXPECT_EQ(In().frameData, state);
    EXPECT_EQ(host.Heap().LiveHandles(), handles);
    EXPECT_EQ(Out().startSample, -7);
    EXPECT_EQ(Out().durationSamples, -8);
    EXPECT_EQ(Sequence()->passEnd, 88300);
}

TEST_F(AudioSetupTest, SetdownClosesThePass) {
    // With no pass open, set-down has nothing to close and must leave the stored end alone.
    Sequence()->passEnd = 1234;
    EXPECT_EQ(Setdown().code, QVX_ERR_NONE);
    EXPECT_EQ(Sequence()->passEnd, 1234);

    const size_t handles = host.Heap().LiveHandles();
    ASSERT_EQ(SetupPass(44100, 4410, kLow).code, QVX_ERR_NONE);
    int16_t samples[4410] = {};
    // This block is lead-in only: it covers 39690 to 44100 and its output starts at 44100, so zero
    // frames are written.
    ASSERT_EQ(Render(39690, 4410, 44100, samples, samples).code, QVX_ERR_NONE);
    EXPECT_EQ(Setdown().code, QVX_ERR_NONE);
    EXPECT_EQ(In().frameData, nullptr);
    EXPECT_EQ(Sequence()->passEnd, 0);
    EXPECT_EQ(host.Heap().LiveHandles(), handles);
    EXPECT_EQ(host.Heap().LiveLocks(), 0u);
}

// A host may have kept the state's handle in the out record too; after set-down no record may
// still name the disposed state.
TEST_F(AudioSetupTest, SetdownLeavesNoRecordNamingTheDisposedState) {
    ASSERT_EQ(SetupPass(44100, 4410, kLow).code, QVX_ERR_NONE);
    Out().frameData = In().frameData;
    // The handler is called directly rather than through instance->Run, so the test opens the host
    // scope itself.
    qvhost::Host::Scope scope(host);
    EXPECT_EQ(AudioSetdown(&In(), &Out(), instance->Params(), nullptr), QVX_ERR_NONE);
    EXPECT_EQ(In().frameData, nullptr);
    EXPECT_EQ(Out().frameData, nullptr);
}

TEST_F(AudioSetupTest, InstanceWithoutSequenceDataIsRefusedAndClosesSafely) {
    // The pass is opened first so that set-down later meets a live state with no sequence data
    // beside it.
    ASSERT_EQ(SetupPass(44100, 4410, kLow).code, QVX_ERR_NONE);
    ASSERT_TRUE(instance->SequenceSetdown().Ok());
    ASSERT_EQ(In().sequenceData, nullptr);

    // The open pass still closes and its state is released.
    EXPECT_EQ(Setdown().code, QVX_ERR_NONE);
    EXPECT_EQ(In().frameData, nullptr);

    const qvhost::CommandResult result = SetupPass(44100, 4410, kHigh);
    EXPECT_EQ(result.code, QVX_ERR_BAD_STATE);
    EXPECT_FALSE(result.IsErrorReport());
    EXPECT_EQ(In().frameData, nullptr);
}

TEST_F(AudioSetupTest, FailuresLeaveNoStateBehind) {
    const size_t handles = host.Heap().LiveHandles();
    qvhost::testing::FaultInjection::SetBrokerEnabled(host, false);
    // A set-up that got past the suite lookup would replace this marker with 48510.
    Sequence()->passEnd = 99;
    qvhost::CommandResult result = SetupPass(44100, 4410, kLow);
    EXPECT_EQ(result.code, QVX_ERR_NO_SUITE);
    EXPECT_TRUE(result.IsErrorReport());
    EXPECT_EQ(result.message, "Couldn't load suite.");
    EXPECT_EQ(Sequence()->passEnd, 99);
    EXPECT_EQ(In().frameData, nullptr);
    qvhost::testing::FaultInjection::SetBrokerEnabled(host, true);

    // The stamp is already current, so the next host call is the state's NewHandle.
    ASSERT_EQ(SetupPass(0, 10, kLow).code, QVX_ERR_NONE);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    // When the lock fails the handle already exists, so an unchanged handle count shows that it
    // was disposed again and not just forgotten.
    for (const bool failLock : {false, true}) {
        SCOPED_TRACE(failLock ? "LockHandle fails" : "NewHandle fails");
        Out().startSample = -7;
        if (failLock) {
            qvhost::testing::FaultInjection::FailLockHandleAt(host.Heap(), 1);
        } else {
            qvhost::testing::FaultInjection::FailNewHandleAt(host.Heap(), 1);
        }
        result = SetupPass(44100, 4410, kLow);
        EXPECT_EQ(result.code, QVX_ERR_OUT_OF_MEMORY);
        EXPECT_FALSE(result.IsErrorReport());
        EXPECT_EQ(In().frameData, nullptr);
        EXPECT_EQ(Out().startSample, -7);
        EXPECT_EQ(host.Heap().LiveHandles(), handles);
    }

    // NaN compares false with everything, so a test such as rate <= 0 would not catch it; the
    // negative rate below covers the ordinary case.
    SetSound(kNaN, 1, QVX_FORMAT_PCM, 2);
    result = SetupPass(44100, 4410, kLow);
    EXPECT_EQ(result.code, QVX_ERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(In().frameData, nullptr);
    SetSound(-44100.0, 1, QVX_FORMAT_PCM, 2);
    EXPECT_EQ(SetupPass(44100, 4410, kHigh).code, QVX_ERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(In().frameData, nullptr);
}

TEST_F(AudioSetupTest, SpansThatLeaveThe32BitRangeSaturate) {
    // The end would be 90 past the largest int32_t and is held there, which leaves 4410 lead
    // samples plus the 10 that still fit.
    ASSERT_EQ(SetupPass(kInt32Max - 10, 100, kLow).code, QVX_ERR_NONE);
    EXPECT_EQ(Sequence()->passEnd, kInt32Max);
    EXPECT_EQ(Out().startSample, kInt32Max - 10 - 4410);
    EXPECT_EQ(Out().durationSamples, 4420);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    // A negative duration asks for nothing: the pass ends where it starts.
    ASSERT_EQ(SetupPass(44100, -5000, kLow).code, QVX_ERR_NONE);
    EXPECT_EQ(Sequence()->passEnd, 44100);
    EXPECT_EQ(Out().startSample, 39690);
    EXPECT_EQ(Out().durationSamples, 4410);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    // A start before the sound gives an empty answer, never a negative length.
    ASSERT_EQ(SetupPass(-1000, 10, kLow).code, QVX_ERR_NONE);
    EXPECT_EQ(Out().startSample, 0);
    EXPECT_EQ(Out().durationSamples, 0);
}

}  // namespace
