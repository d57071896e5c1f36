/*
 * Plays one full session of the reverb effect again and again, each time making a later NewHandle
 * or LockHandle call fail. Session runs the commands and checks that a failing one answers with
 * the expected code and text, then carries on with the rest. The loop around it then checks that
 * the host has no handles, locks, string tables or suites left over. It ends with the first run
 * too short to reach the chosen call, which must show no failure at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Noise.h"
#include "ReverbSession.h"
#include "ReverbTexts.h"
#include <qvhost/testing/FaultInjection.h>

namespace {

constexpr double kRate = 8000.0;  // a low rate keeps a second of sound cheap
constexpr int32_t kLow = QVX_QUALITY_DRAFT;
constexpr int32_t kHigh = QVX_QUALITY_HIGH;

constexpr int32_t Seconds(double s) { return static_cast<int32_t>(s * kRate); }

enum class Inject { NewHandle, LockHandle };

// Every command of an instance's life; each failing command is checked against what the effect
// documents for running out of memory. `sequenceLost` is set when the instance has no sequence
// data any more, after which audio set-up refuses to open a pass.
class Session {
public:
    // Keeps a reference, so the host must outlive the session.
    explicit Session(qvhost::Host& host) : host_(host) {}

    void Run() {
        std::string error;
        const std::unique_ptr<qvhost::Effect> effect =
            qvhost::Effect::Load(host_, QV_REVERB_QVX, error);
        ASSERT_NE(effect, nullptr) << error;
        // A failure here does not end the session: the instance below still goes through its
        // commands without global data set up.
        const qvhost::CommandResult global = effect->GlobalSetup();
        if (!global.Ok()) {
            ++failures;
            EXPECT_EQ(global.code, QVX_ERR_OUT_OF_MEMORY);
            EXPECT_TRUE(global.IsErrorReport());
            EXPECT_EQ(global.message, kInitFailedText);
        }
        {
            // The inner block destroys the instance before the global set-down that follows it.
            qvhost::EffectInstance instance(*effect);
            ASSERT_TRUE(instance.ParamsSetup().Ok());
            SequenceSetup(instance, QVX_CMD_SEQUENCE_SETUP);
            instance.LoadCurrentParams();
            const qvhost::SoundFormat sound =
                qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, Seconds(3));
            const std::vector<unsigned char> frames = NoiseFrames(sound, 11);

            instance.SetQuality(kHigh);
            Pass(instance, sound, frames, 0, Seconds(1.2));
            Pass(instance, sound, frames, Seconds(2), Seconds(0.5));
            instance.SetQuality(kLow);
            Pass(instance, sound, frames, Seconds(1), Seconds(0.5));
            // Flatten and re-setup replace the sequence data halfway, so the pass after them runs
            // on data that has been through both.
            Check(instance.Run(QVX_CMD_SEQUENCE_FLATTEN), "flatten", false);
            SequenceSetup(instance, QVX_CMD_SEQUENCE_RESETUP);
            instance.SetQuality(kHigh);
            Pass(instance, sound, frames, 0, Seconds(1.5));
            Check(instance.SequenceSetdown(), "sequence set-down", false);
        }
        // After a failed global set-up there is nothing to set down, so the command is skipped.
        if (effect->IsSetUp()) Check(effect->GlobalSetdown(), "global set-down", false);
    }

    // Counts failed commands, not injected faults. One fault can add several: a lost sequence
    // set-up also fails the passes after it.
    int failures = 0;

private:
    void SequenceSetup(qvhost::EffectInstance& instance, int32_t command) {
        const qvhost::CommandResult result = instance.Run(command);
        // Assigned on success as well, so a re-setup that works clears the loss left by a failed
        // set-up.
        sequenceLost_ = !result.Ok();
        Check(result, "sequence set-up", true);
        if (!result.Ok()) {
            EXPECT_EQ(result.message, kOutOfMemoryText);
        }
    }

    void Pass(qvhost::EffectInstance& instance, const qvhost::SoundFormat& sound,
              const std::vector<unsigned char>& frames, int32_t start, int32_t duration) {
        std::vector<unsigned char> output;
        const qvhost::RenderPassResult pass =
            RenderSpan(instance, sound, frames, start, duration, output, 4096);
        const qvhost::CommandResult& result = pass.result;
        if (result.Ok()) return;
        ++failures;
        SCOPED_TRACE("pass from " + std::to_string(start));
        // The follow-on case: no memory ran out in this pass, but an earlier set-up left no
        // sequence data. The refusal then has its own code and no error report, so it must be told
        // apart before the out-of-memory checks.
        if (pass.failedCommand == QVX_CMD_AUDIO_SETUP && sequenceLost_) {
            EXPECT_EQ(result.code, QVX_ERR_BAD_STATE);
            EXPECT_FALSE(result.IsErrorReport());
            return;
        }
        EXPECT_EQ(result.code, QVX_ERR_OUT_OF_MEMORY);
        if (pass.failedCommand == QVX_CMD_AUDIO_RENDER) {
            EXPECT_TRUE(result.IsErrorReport());
            EXPECT_EQ(result.message, kOutOfMemoryText);
        } else {
            // Render was handled above, so audio set-up is the one other command allowed to fail
            // here.
            ASSERT_EQ(pass.failedCommand, QVX_CMD_AUDIO_SETUP);
            // A fresh state that gets no memory is refused quietly; a restored copy says why.
            if (result.IsErrorReport()) {
                EXPECT_EQ(result.message, kOutOfMemoryText);
            }
        }
    }

    // With mayRunOut false a failure is still counted, but it also fails the test: flattening and
    // both set-downs must succeed whichever call was made to fail.
    void Check(const qvhost::CommandResult& result, const char* command, bool mayRunOut) {
        SCOPED_TRACE(command);
        if (result.Ok()) return;
        ++failures;
        EXPECT_TRUE(mayRunOut) << result.message;
        EXPECT_EQ(result.code, QVX_ERR_OUT_OF_MEMORY);
        EXPECT_TRUE(result.IsErrorReport());
    }

    qvhost::Host& host_;
    bool sequenceLost_ = false;
};

// If a clean session made 40 calls, runs 1 to 40 would each lose one, and run 41 would make 40,
// fewer than n, and end the loop. The failed call itself is counted, so a run that reaches it
// never looks too short.
void InjectEachFailureInTurn(Inject inject) {
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        qvhost::Host host;
        qvhost::HandleHeap& heap = host.Heap();
        const auto calls = [&] {
            return inject == Inject::NewHandle ? heap.NewHandleCalls() : heap.LockHandleCalls();
        };
        // The chosen call is counted from the moment of arming, so calls made earlier are taken
        // off.
        const uint64_t before = calls();
        if (inject == Inject::NewHandle) {
            qvhost::testing::FaultInjection::FailNewHandleAt(heap, n);
        } else {
            qvhost::testing::FaultInjection::FailLockHandleAt(heap, n);
        }
        Session session(host);
        session.Run();
        const uint64_t made = calls() - before;

        EXPECT_EQ(heap.LiveHandles(), 0u);
        EXPECT_EQ(heap.LiveLocks(), 0u);
        EXPECT_TRUE(heap.Faults().empty()) << heap.Faults().front();
        EXPECT_EQ(host.LiveStringTables(), 0u);
        EXPECT_EQ(host.OutstandingSuites(), 0);
        if (made < n) {
            // The run that reached no failure went through cleanly.
            EXPECT_EQ(session.failures, 0);
            break;
        }
        // A fault that no command reported would mean that the effect had swallowed it.
        EXPECT_GT(session.failures, 0);
        // Stops at the first n that goes wrong, since later runs would mostly repeat the same
        // report.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(FaultInjectionTest, EveryNewHandleFailingInTurn) {
    InjectEachFailureInTurn(Inject::NewHandle);
}

TEST(FaultInjectionTest, EveryLockHandleFailingInTurn) {
    InjectEachFailureInTurn(Inject::LockHandle);
}

}  // namespace
