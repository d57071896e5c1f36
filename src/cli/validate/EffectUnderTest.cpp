/*
 * Takes one effect through its life for a test: load and global set-up on construction, instances
 * that pass parameter and sequence set-up and later set-down, then global set-down in Close. A
 * command that does not succeed fails the test under the name of its stage. Misuse of handles
 * collects in the host's heap and is looked at when an instance ends and again at close, together
 * with what is left over. The class has no destructor of its own, so the final check of the host
 * happens only if the test calls Close.
 */
#include "EffectUnderTest.h"

#include <quorvane/qvx.h>

#include "CommandChecks.h"
#include "Verdict.h"

namespace qvvalidate {

EffectUnderTest::EffectUnderTest(const std::string& path) {
    std::string error;
    effect_ = qvhost::Effect::Load(host_, path, error);
    if (effect_ == nullptr) Fail("cannot load: " + error);
    RequireSuccess(effect_->GlobalSetup(), QVX_CMD_GLOBAL_SETUP, "loading");
}

std::unique_ptr<qvhost::EffectInstance> EffectUnderTest::NewInstance(int32_t quality) {
    auto instance = std::make_unique<qvhost::EffectInstance>(*effect_);
    instance->SetQuality(quality);
    RequireSuccess(instance->ParamsSetup(), QVX_CMD_PARAMS_SETUP, "new instance");
    RequireSuccess(instance->SequenceSetup(), QVX_CMD_SEQUENCE_SETUP, "new instance");
    instance->LoadCurrentParams();
    return instance;
}

void EffectUnderTest::EndInstance(std::unique_ptr<qvhost::EffectInstance> instance) {
    RequireSuccess(instance->SequenceSetdown(), QVX_CMD_SEQUENCE_SETDOWN, "ending an instance");
    // Destroyed before the check, so that faults recorded while the instance is torn down count
    // too.
    instance.reset();
    CheckHeapFaults("ending an instance");
}

void EffectUnderTest::CheckHeapFaults(const std::string& when) {
    const auto& faults = host_.Heap().Faults();
    if (!faults.empty()) Fail(when + ": " + faults.front());
}

void EffectUnderTest::Close() {
    RequireSuccess(effect_->GlobalSetdown(), QVX_CMD_GLOBAL_SETDOWN, "closing");
    CheckHostIsClean(host_, "after global set-down");
}

void CheckHostIsClean(qvhost::Host& host, const std::string& when) {
    qvhost::HandleHeap& heap = host.Heap();
    if (!heap.Faults().empty()) Fail(when + ": " + heap.Faults().front());
    if (heap.LiveLocks() != 0) {
        Fail(when + ": " + std::to_string(heap.LiveLocks()) + " handle lock(s) never released");
    }
    if (heap.LiveHandles() != 0) {
        std::string made;
        for (const qvhost::HandleHeap::LiveShare& share : heap.LiveHandlesByCommand()) {
            // Gives text such as "3 made by audio render (96 bytes), 1 made by no command (16
            // bytes)"; a negative command marks handles made outside a command.
            made += (made.empty() ? "" : ", ") + std::to_string(share.handles) + " made by " +
                    (share.command < 0 ? "no command" : CommandName(share.command)) + " (" +
                    std::to_string(share.bytes) + " bytes)";
        }
        // Read before ReleaseAll, so the message tells what the effect left behind.
        const size_t handles = heap.LiveHandles();
        const uint64_t bytes = heap.LiveBytes();
        heap.ReleaseAll();
        Fail(when + ": leaked " + std::to_string(handles) + " handle(s), " + std::to_string(bytes) + " bytes: " +
             made);
    }
    if (host.LiveStringTables() != 0) Fail(when + ": a string table was never released");
    if (host.OutstandingSuites() != 0) Fail(when + ": a suite was never released");
    if (!host.StringFaults().empty()) Fail(when + ": " + host.StringFaults().front());
}

}  // namespace qvvalidate
