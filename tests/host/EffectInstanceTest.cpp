/*
 * Drives a small probe effect through the host's instance class and checks what the host keeps
 * between commands: handles, parameter definitions, error reports and progress. Commands go in
 * through the instance, the effect answers through its in and out records and the callbacks, and
 * the tests read those records back. An instance can also stand on a host alone, which leaves the
 * callbacks to be tested by hand. Hosts are declared before the effects and instances that use
 * them, so they are destroyed last.
 */
#include <gtest/gtest.h>

#include <thread>

#include <quorvane/qvx.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/testing/FaultInjection.h>
#include "ProbeEffect.h"

namespace {

using qvhost::EffectInstance;

TEST(Effect, SharesOneGlobalDataAmongInstancesAndSetsItDownAtTheEnd) {
    qvhost::Host host;
    {
        ProbeEffect probe(host);
        EXPECT_EQ(probe.effect().Version(), 1);
        QvxMemHandle global = probe.effect().GlobalData();
        ASSERT_NE(global, nullptr);
        // Locals are destroyed in reverse order, so declaring the instances after the probe is
        // what makes them go before it.
        EffectInstance a(probe.effect());
        EffectInstance b(probe.effect());
        EXPECT_TRUE(a.SequenceSetup().Ok());
        EXPECT_TRUE(b.SequenceSetup().Ok());
        // Checked on its own because the comparison below would also pass if just one of the two
        // handles were null.
        EXPECT_NE(a.In().sequenceData, nullptr);
        EXPECT_NE(a.In().sequenceData, b.In().sequenceData);
        EXPECT_EQ(a.In().globalData, global);
        EXPECT_EQ(b.In().globalData, global);
        EXPECT_EQ(probe.log().count, 2);
        // Both instances are set down when they go, the global data after them.
    }
    EXPECT_EQ(host.Heap().LiveHandles(), 0u);
    EXPECT_TRUE(host.Heap().Faults().empty());
}

TEST(EffectInstance, AdoptsTheHandlesTheEffectChanged) {
    qvhost::Host host;
    ProbeEffect probe(host);
    EffectInstance instance(probe.effect());
    ASSERT_TRUE(instance.SequenceSetup().Ok());
    // The probe clears only the out record's sequence data, and only the in record's frame data.
    ASSERT_TRUE(instance.Run(QVX_CMD_AUDIO_SETUP).Ok());
    EXPECT_NE(instance.In().frameData, nullptr);
    ASSERT_TRUE(instance.Run(QVX_CMD_AUDIO_SETDOWN).Ok());
    // The in record alone was cleared by the probe, so a null here shows that the change was
    // carried across. Otherwise the out record would keep a handle already given up.
    EXPECT_EQ(instance.In().frameData, nullptr);
    EXPECT_EQ(instance.Out().frameData, nullptr);
    ASSERT_TRUE(instance.SequenceSetdown().Ok());
    // The opposite direction: the null was written to the out record and has to reach the in
    // record that the next command is given.
    EXPECT_EQ(instance.In().sequenceData, nullptr);
    EXPECT_EQ(host.Heap().LiveHandles(), 1u);  // the global data
}

TEST(EffectInstance, RecordsDefinitionsAndFailsTheChosenAddParam) {
    qvhost::Host host;
    ProbeEffect probe(host);
    EffectInstance instance(probe.effect());
    ASSERT_TRUE(instance.ParamsSetup().Ok());
    // Six sliders and the one entry ahead of them.
    EXPECT_EQ(instance.Out().numParams, 7);
    ASSERT_EQ(instance.Definitions().size(), 6u);
    // Definitions count from zero while sliders count from one, so index 2 is the third slider.
    EXPECT_STREQ(instance.Definitions()[2].name, "P3");
    for (int32_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(instance.SliderValue(k), 10.0 * k);
        EXPECT_EQ(instance.Params()[k]->value, 10.0 * k);
        // Each slider has a second entry seven places on: slider 3 must show 30 in entries 3 and
        // 10.
        EXPECT_EQ(instance.Params()[k + 7]->value, 10.0 * k);
    }

    // A marker value that a failed set-up must leave as it is.
    instance.Out().numParams = 99;
    // The third AddParam from here on answers 5. Two definitions get in before it, and the six
    // from the first set-up are gone.
    qvhost::testing::FaultInjection::FailAddParamAt(instance, 3, 5);
    const qvhost::CommandResult failed = instance.ParamsSetup();
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(instance.Definitions().size(), 2u);
    EXPECT_EQ(instance.Out().numParams, 99);
    // Six calls from the first set-up and three from the second: the counter runs on across
    // set-ups, and the failed call counts too.
    EXPECT_EQ(instance.AddParamCalls(), 9u);
}

TEST(EffectInstance, ReturnsTheEffectsErrorReport) {
    qvhost::Host host;
    ProbeEffect probe(host);
    EffectInstance instance(probe.effect());
    probe.log().failCommand = QVX_CMD_SEQUENCE_SETUP;
    probe.log().failAtCall = 1;
    probe.log().failCode = 42;
    const qvhost::CommandResult result = instance.SequenceSetup();
    EXPECT_EQ(result.code, 42);
    EXPECT_TRUE(result.IsErrorReport());
    EXPECT_EQ(result.message, "probe failed command 5");
    // The next command starts with a clean flag word and message.
    const qvhost::CommandResult next = instance.SequenceSetup();
    EXPECT_TRUE(next.Ok());
    EXPECT_EQ(next.outFlags, 0u);
    EXPECT_EQ(next.message, "");
}

TEST(EffectInstance, WithoutAnEffectStillServesTheCallbacks) {
    qvhost::Host host;
    EffectInstance instance(host);
    EXPECT_EQ(instance.Run(QVX_CMD_SEQUENCE_SETUP).code, qvhost::kHostErrNoEntry);
    // With no effect to receive the record, the test fills one itself and calls the callbacks as
    // an effect would. The instance's reference in it tells the host which instance a call belongs
    // to.
    QvxHostInRecord in{};
    host.FillInRecord(in, instance.Ref());
    QvxParamDef def{};
    def.value = 3.5;
    EXPECT_EQ(in.AddParam(in.effectRef, QVX_PARAM_INDEX_NEXT, &def), 0);
    // Index 2 is refused and adds nothing, so the definition count below stays at one.
    EXPECT_EQ(in.AddParam(in.effectRef, 2, &def), qvhost::kHostErrBadArgument);
    EXPECT_EQ(instance.SliderValue(1), 3.5);
    EXPECT_EQ(instance.Definitions().size(), 1u);

    instance.SetRecordProgress(true);
    // What this returns is handed back to the effect as the answer of ReportProgress: 0 at 5 of
    // 20, 8 at 10 of 20. Both reports are recorded, the one answered with 8 included.
    instance.SetProgressCallback([](int32_t done, int32_t) { return done >= 10 ? 8 : 0; });
    EXPECT_EQ(in.ReportProgress(in.effectRef, 5, 20), 0);
    EXPECT_EQ(in.ReportProgress(in.effectRef, 10, 20), 8);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{5, 20}, {10, 20}};
    EXPECT_EQ(instance.ProgressReports(), expected);

    // A reference that is no live instance is refused, not followed.
    int notAnInstance = 0;
    EXPECT_EQ(
        in.AddParam(reinterpret_cast<QvxEffectRef>(&notAnInstance), QVX_PARAM_INDEX_NEXT, &def),
        qvhost::kHostErrBadArgument);
}

TEST(Host, TwoHostsOnTwoThreadsKeepTheirOwnHeaps) {
    auto work = [](qvhost::Host& host, int handles) {
        // Utilities() takes no host and NewHandle names none, so the scope decides which heap this
        // thread's calls reach.
        qvhost::Host::Scope scope(host);
        const QvxHostUtilities* utils = qvhost::Host::Utilities();
        std::vector<QvxMemHandle> kept;
        for (int i = 0; i < handles; ++i) kept.push_back(utils->NewHandle(16));
        for (int i = 0; i < handles / 2; ++i) utils->DisposeHandle(kept[i]);
    };
    qvhost::Host first;
    qvhost::Host second;
    std::thread a(work, std::ref(first), 200);
    std::thread b(work, std::ref(second), 100);
    a.join();
    b.join();
    EXPECT_EQ(first.Heap().LiveHandles(), 100u);
    EXPECT_EQ(second.Heap().LiveHandles(), 50u);
    EXPECT_TRUE(first.Heap().Faults().empty());
    EXPECT_TRUE(second.Heap().Faults().empty());
    // The scopes were opened on the two worker threads, so this thread has no current host.
    EXPECT_EQ(qvhost::Host::Current(), nullptr);
    first.Heap().ReleaseAll();
    second.Heap().ReleaseAll();
}

}  // namespace

// The host writes slider values through the list it hands out; an entry a command re-pointed
// must not send them into someone else's memory.
TEST(EffectInstance, SpanValuesReachItsOwnEntriesWhateverTheListWasLeftHolding) {
    qvhost::Host host;
    EffectInstance instance(host);
    QvxParamDef elsewhere{};
    // A marker: any write that follows the re-pointed entries would replace it.
    elsewhere.value = -1.0;
    instance.Params()[2] = &elsewhere;
    instance.Params()[2 + QVX_PARAM_END_OFFSET] = &elsewhere;
    instance.SetSliderValue(2, 0.5);
    instance.LoadSpanParams(0, 100, 1000.0);
    EXPECT_EQ(elsewhere.value, -1.0);
    // The list points at the instance's own entry again, and the values below are read from there.
    EXPECT_EQ(instance.Params()[2], &instance.Entry(2));
    EXPECT_EQ(instance.Entry(2).value, 0.5);
    EXPECT_EQ(instance.Entry(2 + QVX_PARAM_END_OFFSET).value, 0.5);
}
