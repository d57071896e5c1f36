// Level 7: a whole run of commands with every NewHandle and every LockHandle failing in turn,
// and with every unlocked block moved between commands.
#include <quorvane/qvx.h>
#include <qvhost/testing/FaultInjection.h>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "GuardedPass.h"
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

constexpr double kRate = 8000;  // a low rate keeps each of the many runs cheap
constexpr int32_t Seconds(double s) { return static_cast<int32_t>(s * kRate); }
// No effect needs this many handle calls for one short run; past it the test stops counting.
constexpr uint64_t kMostCallsInOneRun = 20000;

enum class Inject { NewHandle, LockHandle };

struct RunRecord {
    int failures = 0;
    std::string firstFailure;  // "audio render of block 2 [..] failed with code 4 (...)"
    Frames output;             // every successful pass's frames, in order
};

// Global set-up to global set-down as a host goes through it: one instance, high-quality and
// draft passes, flatten and re-set-up, set-downs. A failing command is checked and the run goes
// on as a host's would; afterwards nothing may be left in the host's books.
RunRecord WholeRun(qvhost::Host& host, const std::string& plugin, uint64_t seed, int32_t block,
                   const std::string& where) {
    RunRecord record;
    const auto check = [&](const qvhost::CommandResult& result, int32_t command, const std::string& blockName = {}) {
        if (result.Ok()) return true;
        CheckAnswer(result, command, where, blockName);
        if (record.failures++ == 0) {
            record.firstFailure = CommandName(command) + (blockName.empty() ? "" : " of " + blockName) + " failed with " +
                                  Answer(result);
        }
        return false;
    };
    std::string error;
    auto effect = qvhost::Effect::Load(host, plugin, error);
    if (effect == nullptr) Fail("cannot load: " + error);
    if (check(effect->GlobalSetup(), QVX_CMD_GLOBAL_SETUP)) {
        qvhost::EffectInstance instance(*effect);
        if (check(instance.ParamsSetup(), QVX_CMD_PARAMS_SETUP)) {
            check(instance.SequenceSetup(), QVX_CMD_SEQUENCE_SETUP);
            instance.LoadCurrentParams();
            const qvhost::SoundFormat sound =
                qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, Seconds(3));
            const Frames input = NoiseFrames(sound, seed);
            const auto pass = [&](int32_t quality, double from, double to) {
                instance.SetQuality(quality);
                PassResult result = RenderPass(instance, sound, input, {Seconds(from), Seconds(to) - Seconds(from), block});
                if (check(result.result, result.failedCommand, result.failedBlock)) {
                    record.output.insert(record.output.end(), result.output.begin(), result.output.end());
                }
            };
            pass(QVX_QUALITY_HIGH, 0, 1.2);
            pass(QVX_QUALITY_HIGH, 2, 2.5);
            pass(QVX_QUALITY_DRAFT, 1, 1.5);
            check(instance.Run(QVX_CMD_SEQUENCE_FLATTEN), QVX_CMD_SEQUENCE_FLATTEN);
            check(instance.Run(QVX_CMD_SEQUENCE_RESETUP), QVX_CMD_SEQUENCE_RESETUP);
            pass(QVX_QUALITY_HIGH, 0, 1.5);
            check(instance.SequenceSetdown(), QVX_CMD_SEQUENCE_SETDOWN);
        }
    }
    if (effect->IsSetUp()) check(effect->GlobalSetdown(), QVX_CMD_GLOBAL_SETDOWN);
    effect.reset();
    CheckHostIsClean(host, where);
    return record;
}

void FailEachInTurn(const TestContext& context, Inject inject) {
    const char* name = inject == Inject::NewHandle ? "NewHandle" : "LockHandle";
    for (uint64_t n = 1; n <= kMostCallsInOneRun; ++n) {
        const std::string where = std::string("with ") + name + " call " + std::to_string(n) + " failing";
        Progress(where);
        qvhost::Host host;
        qvhost::HandleHeap& heap = host.Heap();
        heap.SetMoveUnlockedBlocks(true);
        using qvhost::testing::FaultInjection;
        if (inject == Inject::NewHandle) FaultInjection::FailNewHandleAt(heap, n);
        else FaultInjection::FailLockHandleAt(heap, n);
        const RunRecord record = WholeRun(host, context.plugin, context.seed, 4096, where);
        const uint64_t calls = inject == Inject::NewHandle ? heap.NewHandleCalls() : heap.LockHandleCalls();
        if (calls < n) {
            // The run that got every call it asked for must have gone through cleanly.
            if (record.failures != 0) {
                Fail(std::string("with no ") + name + " call failing, " + record.firstFailure);
            }
            return;
        }
    }
}

}  // namespace

void TestFaultNewHandle(const TestContext& context) { FailEachInTurn(context, Inject::NewHandle); }

void TestFaultLockHandle(const TestContext& context) { FailEachInTurn(context, Inject::LockHandle); }

void TestMovedBlocks(const TestContext& context) {
    const qvhost::SoundFormat sound = qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, 0);
    Frames outputs[2];
    for (const bool move : {false, true}) {
        const std::string where = move ? "with every unlocked block moved between commands" : "with no block moved";
        Progress(where);
        qvhost::Host host;
        host.Heap().SetMoveUnlockedBlocks(move);
        // Small blocks: many commands, so many moves.
        const RunRecord record = WholeRun(host, context.plugin, context.seed, 256, where);
        if (record.failures != 0) Fail(where + ": " + record.firstFailure);
        outputs[move] = record.output;
    }
    const int64_t frame = FirstDifference(outputs[1], outputs[0], sound);
    if (frame >= 0) {
        Fail("moving unlocked blocks between commands changes the output, from frame " + std::to_string(frame) +
             " of the run's passes");
    }
}

}  // namespace qvvalidate
