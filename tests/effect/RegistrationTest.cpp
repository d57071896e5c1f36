/*
 * Tests how the plug-in announces itself to the host, at two levels. The fixture loads the built
 * library, looks up its data entry symbol and calls it with a recording callback; the walk test
 * calls RegisterRecords directly on registries made up for each case. The callback stores its
 * arguments in gCalls and answers with gResult, so a test sets the answer first and inspects the
 * calls afterwards.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "registration/PluginRegistry.h"

namespace {

// The texts are copied into strings, so they stay readable after the registering call has
// returned.
struct RegisterCall {
    void* ref;
    std::string displayNameKey, matchName, categoryKey, entryPointName;
    int32_t kind, a, b, registrationInfo;
};

// Globals, because the callback is a plain function and its ref argument is itself under test.
// They must be reset before each test or case.
std::vector<RegisterCall> gCalls;
int32_t gResult = 0;

int32_t RecordRegistration(void* ref, const char* displayNameKey, const char* matchName,
                           const char* categoryKey, const char* entryPointName, int32_t kind,
                           int32_t a, int32_t b, int32_t registrationInfo) {
    gCalls.push_back({ref, displayNameKey, matchName, categoryKey, entryPointName, kind, a, b,
                      registrationInfo});
    return gResult;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gResult = 0;
#if defined(_WIN32)
        library_ = LoadLibraryA(QV_REVERB_QVX);
        ASSERT_NE(library_, nullptr) << GetLastError();
        entry_ = reinterpret_cast<QvxPluginDataEntryFn>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), QVX_DATA_ENTRY_SYMBOL)));
#else
        // RTLD_NOW resolves the library's function symbols at load, so a missing one fails here
        // and not in the middle of a test.
        library_ = dlopen(QV_REVERB_QVX, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        entry_ = reinterpret_cast<QvxPluginDataEntryFn>(dlsym(library_, QVX_DATA_ENTRY_SYMBOL));
#endif
        ASSERT_NE(entry_, nullptr);
    }
    void TearDown() override {
#if defined(_WIN32)
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the library may
        // never have been loaded.
        if (library_ != nullptr) FreeLibrary(static_cast<HMODULE>(library_));
#else
        if (library_ != nullptr) dlclose(library_);
#endif
    }

    void* library_ = nullptr;
    QvxPluginDataEntryFn entry_ = nullptr;
    // Only its address matters: the tests check that the same pointer comes back as ref.
    int token_ = 0;
};

TEST_F(RegistrationTest, RegistersTheReverbOnce) {
    ASSERT_EQ(entry_(&token_, RecordRegistration), 0);
    ASSERT_EQ(gCalls.size(), 1u);
    const RegisterCall& call = gCalls[0];
    EXPECT_EQ(call.ref, &token_);
    EXPECT_EQ(call.displayNameKey, "$$$/QV/Effect/Name/Reverb=Reverb");
    EXPECT_EQ(call.matchName, "KELO Aud Reverb");
    EXPECT_EQ(call.categoryKey, "$$$/Stagework/FiltersAndEffects/Category/Audio=Audio");
    EXPECT_EQ(call.entryPointName, QVX_ENTRY_POINT_NAME);
    EXPECT_EQ(call.kind, 0x65464B54);
    EXPECT_EQ(call.a, 13);
    EXPECT_EQ(call.b, 23);
    EXPECT_EQ(call.registrationInfo, 0);
}

TEST_F(RegistrationTest, HostRefusalIsReturned) {
    gResult = 5;
    EXPECT_EQ(entry_(&token_, RecordRegistration), 5);
    EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(RegistrationTest, NoCallbackIsRefusedWithoutACrash) {
    EXPECT_NE(entry_(&token_, nullptr), 0);
}

// Only the match name varies, as it is what the walk test uses to tell records apart.
PluginRecord Record(const std::string& matchName) {
    return {"$$$/Key=Name", matchName, "$$$/Cat=Cat", "Entry", 0, 0, 0};
}

struct WalkCase {
    const char* what;
    std::vector<PluginRecord> records;
    int32_t hostResult;
    std::vector<std::string> registered;
    int32_t expected;
};

TEST(RegistryWalkTest, RegistersInOrderAndStopsAtTheFirstRefusal) {
    // With no records the host is never asked, so its refusal of 5 cannot show and the result is
    // 0. When the first of two is refused with 9, that code is returned and the second is never
    // offered.
    const WalkCase cases[] = {
        {"empty", {}, 0, {}, 0},
        {"empty, host would refuse", {}, 5, {}, 0},
        {"two accepted", {Record("first"), Record("second")}, 0, {"first", "second"}, 0},
        {"first refused", {Record("first"), Record("second")}, 9, {"first"}, 9},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // This test has no fixture to clear the recorded calls, and the cases share them.
        gCalls.clear();
        gResult = c.hostResult;
        PluginRegistry registry;
        registry.records = c.records;
        int token = 0;
        EXPECT_EQ(RegisterRecords(registry, &token, RecordRegistration), c.expected);
        std::vector<std::string> registered;
        for (const RegisterCall& call : gCalls) {
            registered.push_back(call.matchName);
            EXPECT_EQ(call.ref, &token);
        }
        EXPECT_EQ(registered, c.registered);
    }
}

}  // namespace
