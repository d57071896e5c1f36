/*
 * Tests storing a stamp of the effect's parameter state, comparing it with the current state, and
 * the helper pair that acquires and releases host suites. The fixture joins a simulated host, an
 * effect instance and the in and out records, and the host logs suite calls so that tests can
 * check their exact order. Failures are brought in by fault injection in the host or by
 * TestBroker, which stands between the code and the host's broker. Each failure test checks the
 * returned code, the report in the out record and that the caller's result stays untouched.
 */
#include "cache/ParamStamp.h"
#include "entry/HostSuites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include <qvhost/testing/FaultInjection.h>

namespace {

using qvhost::SuiteCall;
using qvhost::SuiteOp;

const SuiteCall kAcquire{SuiteOp::Acquire, QVX_PARAM_UTILS_SUITE_NAME,
                         QVX_PARAM_UTILS_SUITE_VERSION};
const SuiteCall kRelease{SuiteOp::Release, QVX_PARAM_UTILS_SUITE_NAME,
                         QVX_PARAM_UTILS_SUITE_VERSION};
const SuiteCall kCapture{SuiteOp::Capture, "", 0};
const SuiteCall kCompare{SuiteOp::Compare, "", 0};

// A broker in front of the host's that can refuse one chosen acquisition (leaving the suite
// null), or disappear from the record right after one, so that the release finds no broker.
struct TestBroker {
    // The broker's functions get no context pointer, so their state is static. It outlives a test,
    // and UseTestBroker has to reset it before each use.
    static inline const QvxSuiteBroker* host = nullptr;
    static inline QvxHostInRecord* record = nullptr;
    static inline int acquisitions = 0;
    static inline int refuseAt = 0;
    static inline int vanishAfter = 0;

    static int32_t Acquire(const char* name, int32_t version, const void** suite) {
        ++acquisitions;
        // Refusal returns 0 and leaves *suite unwritten, so the caller can notice it only by the
        // null pointer. The host is not reached and logs nothing.
        if (acquisitions == refuseAt) return 0;
        const int32_t code = host->AcquireSuite(name, version, suite);
        // The host has already granted the suite here; only the way to give it back is gone.
        if (acquisitions == vanishAfter) record->basicSuite = nullptr;
        return code;
    }
    static int32_t Release(const char* name, int32_t version) {
        return host->ReleaseSuite(name, version);
    }
    static constexpr QvxSuiteBroker kTable = {Acquire, Release};
};

class ParamStampTest : public ::testing::Test {
protected:
    ParamStampTest() {
        instance.SetSliderValue(1, 250.0);
        instance.SetSliderValue(4, 30.0);
        host.FillInRecord(in, instance.Ref());
        host.SetRecordSuiteCalls(true);
        // A recognisable fill, neither zero nor a real capture, so that a write to the stamp shows
        // up.
        std::memset(stamp.bytes, 0xEE, sizeof(stamp.bytes));
    }

    // Both positions count acquisitions from 1. A 0 turns that fault off, since the counter is
    // already 1 when it is first compared.
    void UseTestBroker(int refuseAt, int vanishAfter) {
        TestBroker::host = host.Broker();
        TestBroker::record = &in;
        TestBroker::acquisitions = 0;
        TestBroker::refuseAt = refuseAt;
        TestBroker::vanishAfter = vanishAfter;
        in.basicSuite = &TestBroker::kTable;
    }

    QvxErrorCode Store() { return StoreParamState(&in, &out, &stamp); }
    QvxErrorCode Changed() { return ParamStateChanged(&in, &out, &stamp, &changed); }

    // Checks only the 0x100 bit, so other flags may be set beside it.
    void ExpectReport(const char* text) {
        EXPECT_EQ(out.outFlags & 0x100u, 0x100u);
        EXPECT_STREQ(out.message, text);
    }

    // The host comes first because the scope and the instance are built from it and must be
    // destroyed before it.
    qvhost::Host host;
    qvhost::Host::Scope scope{host};
    qvhost::EffectInstance instance{host};
    QvxHostInRecord in{};
    QvxHostOutRecord out{};
    QvxParamStateStamp stamp{};
    bool changed = false;
};

TEST_F(ParamStampTest, StoreCapturesEveryParameterThroughTheSuite) {
    EXPECT_EQ(Store(), 0);
    const QvxParamStateStamp expected = instance.Stamp(QVX_PARAM_INDEX_ALL);
    EXPECT_EQ(std::memcmp(stamp.bytes, expected.bytes, sizeof(stamp.bytes)), 0);
    EXPECT_EQ(host.SuiteCalls(), (std::vector<SuiteCall>{kAcquire, kCapture, kRelease}));
    EXPECT_EQ(host.OutstandingSuites(), 0);
    EXPECT_EQ(out.outFlags, 0u);
}

TEST_F(ParamStampTest, ChangedComparesTheStoredStampWithTheCurrentOne) {
    const struct {
        const char* name;
        bool storeFirst;
        bool changed;
    } cases[] = {{"same parameters", true, false}, {"all-zero stamp", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stamp = QvxParamStateStamp{};
        if (c.storeFirst) {
            ASSERT_EQ(Store(), 0);
        }
        const QvxParamStateStamp stored = stamp;
        host.ClearSuiteCalls();
        // Starts from the opposite of the expected answer, so the check passes only if the call
        // writes the result.
        changed = !c.changed;

        EXPECT_EQ(Changed(), 0);

        EXPECT_EQ(changed, c.changed);
        // The suite is held twice: the inner acquire and release surround the capture of the
        // current state, the outer pair also covers the comparison.
        EXPECT_EQ(host.SuiteCalls(), (std::vector<SuiteCall>{kAcquire, kAcquire, kCapture,
                                                             kRelease, kCompare, kRelease}));
        EXPECT_EQ(host.OutstandingSuites(), 0);
        // The current state must be captured into another stamp, not over the caller's stored one.
        EXPECT_EQ(std::memcmp(stamp.bytes, stored.bytes, sizeof(stamp.bytes)), 0);
    }
}

TEST_F(ParamStampTest, NoSuiteFailsBeforeAnyUseOfIt) {
    const struct {
        const char* name;
        bool noBroker;
        std::vector<SuiteCall> calls;
    } cases[] = {
        {"no broker", true, {}},
        {"broker leaves the suite null", false, {kAcquire}},
    };
    for (const auto& c : cases) {
        for (const bool store : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (store ? ", store" : ", changed"));
            // Removing the broker means no call can reach the host, hence the empty log; in the
            // other case the acquisition itself is logged.
            if (c.noBroker) in.basicSuite = nullptr;
            qvhost::testing::FaultInjection::SetAcquireLeavesSuiteNull(host, !c.noBroker);
            host.ClearSuiteCalls();
            out.outFlags = 0;
            const auto before = stamp;
            changed = true;

            EXPECT_EQ(store ? Store() : Changed(), 516);

            ExpectReport("Couldn't load suite.");
            EXPECT_EQ(host.SuiteCalls(), c.calls);
            EXPECT_EQ(std::memcmp(stamp.bytes, before.bytes, sizeof(stamp.bytes)), 0);
            EXPECT_TRUE(changed);
            // Puts back the broker that this pass may have removed, so the next pass starts from a
            // complete record.
            host.FillInRecord(in, instance.Ref());
        }
    }
}

TEST_F(ParamStampTest, HostFailuresPassThroughAndEverySuiteIsReleased) {
    const struct {
        const char* name;
        int32_t captureResult;
        int32_t compareResult;
        std::vector<SuiteCall> calls;
    } cases[] = {
        {"capture fails", 7, 0, {kAcquire, kAcquire, kCapture, kRelease, kRelease}},
        {"compare fails", 0, 8,
         {kAcquire, kAcquire, kCapture, kRelease, kCompare, kRelease}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvhost::testing::FaultInjection::SetCaptureResult(host, c.captureResult);
        qvhost::testing::FaultInjection::SetCompareResult(host, c.compareResult);
        host.ClearSuiteCalls();
        std::strcpy(out.message, "earlier text");
        changed = true;

        // The first failure decides: 7 when the capture fails, and 8 when the capture succeeds but
        // the comparison fails.
        EXPECT_EQ(Changed(), c.captureResult != 0 ? c.captureResult : c.compareResult);

        EXPECT_TRUE(changed);
        EXPECT_EQ(host.SuiteCalls(), c.calls);
        EXPECT_EQ(host.OutstandingSuites(), 0);
        // A code from the host's own suite calls is handed on without a report, so neither the
        // flags nor the earlier message may change.
        EXPECT_EQ(out.outFlags, 0u);
        EXPECT_STREQ(out.message, "earlier text");
    }
}

TEST_F(ParamStampTest, RefusedSecondAcquisitionReleasesTheFirst) {
    // The first acquisition goes through to the host and the second is refused. The log therefore
    // holds one acquire, and its release proves that the outer hold is given up on this path.
    UseTestBroker(2, 0);
    changed = true;

    EXPECT_EQ(Changed(), 516);

    ExpectReport("Couldn't load suite.");
    EXPECT_TRUE(changed);
    EXPECT_EQ(host.SuiteCalls(), (std::vector<SuiteCall>{kAcquire, kRelease}));
    EXPECT_EQ(host.OutstandingSuites(), 0);
}

// A release that finds no broker counts only when nothing failed before it.
TEST_F(ParamStampTest, FailedReleaseYieldsToAnEarlierCode) {
    // vanishAfter names the last acquisition of each operation: 1 for a store, 2 for a comparison.
    // The logs hold no release because the host is never reached for one.
    const struct {
        const char* name;
        bool store;
        int vanishAfter;
        int32_t captureResult;
        QvxErrorCode expected;
        std::vector<SuiteCall> calls;
    } cases[] = {
        {"store", true, 1, 0, 516, {kAcquire, kCapture}},
        {"store, capture fails", true, 1, 7, 7, {kAcquire, kCapture}},
        {"changed, no compare after the failed release", false, 2, 0, 516,
         {kAcquire, kAcquire, kCapture}},
        {"changed, capture fails", false, 2, 7, 7, {kAcquire, kAcquire, kCapture}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for every case, since the one before left the record without a broker and the
        // counter advanced.
        UseTestBroker(0, c.vanishAfter);
        qvhost::testing::FaultInjection::SetCaptureResult(host, c.captureResult);
        host.ClearSuiteCalls();
        out.outFlags = 0;
        changed = true;

        EXPECT_EQ(c.store ? Store() : Changed(), c.expected);

        // The release is reported even where the returned code is the capture's 7: the message and
        // the code can come from different failures.
        ExpectReport("Couldn't release suite.");
        EXPECT_TRUE(changed);
        EXPECT_EQ(host.SuiteCalls(), c.calls);
    }
}

TEST_F(ParamStampTest, SuitePairWithoutBrokerReportsItsText) {
    using Operation = std::function<QvxErrorCode()>;
    const void* suite = nullptr;
    const struct {
        const char* name;
        Operation run;
        const char* message;
    } cases[] = {
        {"acquire, default text",
         [&] { return AcquireHostSuite(&in, &out, "Any Suite", 1, nullptr, &suite); },
         "Not able to acquire QVFX Suite."},
        {"acquire, given text",
         [&] { return AcquireHostSuite(&in, &out, "Any Suite", 1, "No luck.", &suite); },
         "No luck."},
        {"release, default text",
         [&] { return ReleaseHostSuite(&in, &out, "Any Suite", 1, nullptr); },
         "Not able to release QVFX Suite."},
        {"release, given text",
         [&] { return ReleaseHostSuite(&in, &out, "Any Suite", 1, "Still here."); },
         "Still here."},
    };
    in.basicSuite = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A flag set beforehand must survive: the report adds its bit, 0x10 | 0x100 = 0x110, and
        // replaces only the message.
        out.outFlags = 0x10;
        std::strcpy(out.message, "earlier text");

        EXPECT_EQ(c.run(), 516);

        EXPECT_EQ(out.outFlags, 0x110u);
        EXPECT_STREQ(out.message, c.message);
        EXPECT_EQ(suite, nullptr);
    }
    EXPECT_TRUE(host.SuiteCalls().empty());
}

}  // namespace
