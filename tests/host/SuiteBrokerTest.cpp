/*
 * Checks a host's suite broker: which suite it hands out, how injected faults change its answers,
 * what it logs, and whether parameter stamps tell slider states apart. The fixture owns one host,
 * and its helpers build on each other: Capture and Identical acquire the suite, make one call and
 * release it again. Acquires and releases therefore balance, and one helper call leaves three
 * entries in the call log. A Host::Scope makes the host current around the broker calls, but the
 * suite itself is used after that scope has ended.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include <qvhost/testing/FaultInjection.h>

namespace {

using qvhost::SuiteCall;
using qvhost::SuiteOp;

constexpr const char* kName = QVX_PARAM_UTILS_SUITE_NAME;
constexpr int32_t kVersion = QVX_PARAM_UTILS_SUITE_VERSION;

class SuiteBroker : public testing::Test {
protected:
    // The pointer starts as null, so a broker that reports success without writing a suite shows
    // up as a null return. A caller that expects success owes one Release, even when it got null.
    const QvxParamUtilsSuite3* Acquire(const char* name = kName, int32_t version = kVersion,
                                       int32_t expected = 0) {
        qvhost::Host::Scope scope(host);
        const void* suite = nullptr;
        EXPECT_EQ(host.Broker()->AcquireSuite(name, version, &suite), expected);
        return static_cast<const QvxParamUtilsSuite3*>(suite);
    }
    void Release() {
        qvhost::Host::Scope scope(host);
        EXPECT_EQ(host.Broker()->ReleaseSuite(kName, kVersion), 0);
    }
    QvxParamStateStamp Capture(qvhost::EffectInstance& instance) {
        const QvxParamUtilsSuite3* suite = Acquire();
        QvxParamStateStamp stamp{};
        EXPECT_EQ(suite->CaptureParamState(instance.Ref(), QVX_PARAM_INDEX_ALL, 0, 0, &stamp), 0);
        Release();
        return stamp;
    }
    bool Identical(qvhost::EffectInstance& instance, const QvxParamStateStamp& a,
                   const QvxParamStateStamp& b) {
        const QvxParamUtilsSuite3* suite = Acquire();
        // Starts non-zero, so a comparison that succeeds without writing its answer counts as
        // identical and trips the checks that expect a difference.
        uint8_t identical = 0x55;
        EXPECT_EQ(suite->CompareParamStates(instance.Ref(), &a, &b, &identical), 0);
        Release();
        return identical != 0;
    }

    qvhost::Host host;
};

TEST_F(SuiteBroker, HandsOutOnlyTheParamUtilsSuiteVersion3) {
    EXPECT_NE(Acquire(), nullptr);
    Release();
    // Each pair is wrong in one part only, the version or the name, so neither check can hide
    // behind the other.
    for (auto [name, version] :
         {std::pair{kName, kVersion - 1}, std::pair{"QV Other Suite", kVersion}}) {
        qvhost::Host::Scope scope(host);
        // The host's own address serves as a marker: a refused acquire must leave the caller's
        // pointer as it was.
        const void* untouched = &host;
        EXPECT_NE(host.Broker()->AcquireSuite(name, version, &untouched), 0);
        EXPECT_EQ(untouched, &host);
    }
    // The one successful acquire has been released and the refused ones must not count as
    // outstanding.
    EXPECT_EQ(host.OutstandingSuites(), 0);
}

TEST_F(SuiteBroker, SwitchesMakeItMisbehave) {
    qvhost::testing::FaultInjection::SetAcquireLeavesSuiteNull(host, true);
    // The acquire still reports 0 here, so it counts as a success and has to be released although
    // no suite came back.
    EXPECT_EQ(Acquire(), nullptr);
    Release();
    qvhost::testing::FaultInjection::SetAcquireLeavesSuiteNull(host, false);

    qvhost::EffectInstance instance(host);
    // Two different codes show that each call returns the result set for it and not the other's.
    qvhost::testing::FaultInjection::SetCaptureResult(host, 7);
    qvhost::testing::FaultInjection::SetCompareResult(host, 9);
    const QvxParamUtilsSuite3* suite = Acquire();
    QvxParamStateStamp stamp{};
    // Both outputs hold marker bytes beforehand, which must survive, since a failing call may not
    // write a result.
    std::memset(stamp.bytes, 0x33, sizeof stamp.bytes);
    uint8_t identical = 0x55;
    EXPECT_EQ(suite->CaptureParamState(instance.Ref(), QVX_PARAM_INDEX_ALL, 0, 0, &stamp), 7);
    EXPECT_EQ(suite->CompareParamStates(instance.Ref(), &stamp, &stamp, &identical), 9);
    EXPECT_EQ(stamp.bytes[0], 0x33);
    EXPECT_EQ(identical, 0x55);
    Release();

    // Comes last because the helpers dereference the broker, which is null from here on. The
    // record handed to an effect must agree and carry no suite either.
    qvhost::testing::FaultInjection::SetBrokerEnabled(host, false);
    EXPECT_EQ(host.Broker(), nullptr);
    QvxHostInRecord in{};
    host.FillInRecord(in, instance.Ref());
    EXPECT_EQ(in.basicSuite, nullptr);
}

TEST_F(SuiteBroker, LogsSuiteCallsInOrder) {
    qvhost::EffectInstance instance(host);
    host.SetRecordSuiteCalls(true);
    const QvxParamStateStamp stamp = Capture(instance);
    // The answer does not matter here, only the three log entries the call adds.
    Identical(instance, stamp, stamp);
    const std::vector<SuiteCall> expected = {
        {SuiteOp::Acquire, kName, kVersion}, {SuiteOp::Capture, "", 0},
        {SuiteOp::Release, kName, kVersion}, {SuiteOp::Acquire, kName, kVersion},
        {SuiteOp::Compare, "", 0},           {SuiteOp::Release, kName, kVersion}};
    EXPECT_EQ(host.SuiteCalls(), expected);
}

TEST_F(SuiteBroker, StampFollowsEverySliderValueAndKeyframe) {
    qvhost::EffectInstance instance(host);
    qvhost::EffectInstance twin(host);
    const QvxParamStateStamp initial = Capture(instance);
    // The inner Capture has released its suite before Identical acquires one, so the two uses do
    // not overlap.
    EXPECT_TRUE(Identical(instance, initial, Capture(twin)));

    std::vector<QvxParamStateStamp> seen = {initial};
    // Compares with all earlier stamps and not just the last, so a stamp that falls back to an old
    // value is caught too.
    auto expectNew = [&](const char* change) {
        const QvxParamStateStamp stamp = Capture(instance);
        for (const QvxParamStateStamp& earlier : seen) {
            EXPECT_FALSE(Identical(instance, stamp, earlier)) << change;
        }
        seen.push_back(stamp);
    };
    for (int32_t k = 1; k <= 6; ++k) {
        instance.SetSliderValue(k, 1.5 * k);
        expectNew("slider value");
    }
    // From here each step alters one thing: the number of keyframes, then the time from 2.0 to
    // 2.5, then the value from 5.0 to 5.5.
    instance.SetKeyframes(3, {{0.0, 1.0}});
    expectNew("keyframe added");
    instance.SetKeyframes(3, {{0.0, 1.0}, {2.0, 5.0}});
    expectNew("second keyframe");
    instance.SetKeyframes(3, {{0.0, 1.0}, {2.5, 5.0}});
    expectNew("keyframe time");
    instance.SetKeyframes(3, {{0.0, 1.0}, {2.5, 5.5}});
    expectNew("keyframe value");

    // The same state in another instance gives the same stamp.
    for (int32_t k = 1; k <= 6; ++k) twin.SetSliderValue(k, 1.5 * k);
    // The keyframes are passed in reverse order, so the stamp must depend on their times and not
    // on the order of the list.
    twin.SetKeyframes(3, {{2.5, 5.5}, {0.0, 1.0}});
    EXPECT_TRUE(Identical(instance, Capture(instance), Capture(twin)));
}

}  // namespace
