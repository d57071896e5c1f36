/*
 * Loads effect libraries from disk and checks what comes back: a usable library, or a null result
 * with an error text that tells the user why. Broken fixtures go through the whole effect load,
 * while a probe fixture shows how registrations are collected, looked up by match name and
 * resolved to an entry point. The shipped reverb is then opened, matched with its presets file,
 * and cut short at several lengths to see each cut refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <qvhost/Effect.h>
#include <qvhost/PluginLibrary.h>
#include "ProbeEffect.h"

namespace {

// One broken fixture: the suffix of the test's name, the file to load, and a piece of text the
// error must contain.
struct LoadFailure {
    const char* name;
    const char* file;
    const char* reason;
};

class LibraryLoadFailure : public testing::TestWithParam<LoadFailure> {};

TEST_P(LibraryLoadFailure, NamesTheReason) {
    qvhost::Host host;
    std::string error;
    EXPECT_EQ(qvhost::Effect::Load(host, FixturePath(GetParam().file), error), nullptr);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().file), std::string::npos) << error;
}

// The generator uses the first field as the test's suffix, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LibraryLoadFailure,
    testing::Values(
        LoadFailure{"MissingFile", "missing.qvx", "no such file"},
        LoadFailure{"TextFile", "not-a-library.qvx", "not a loadable library"},
        LoadFailure{"NoDataEntry", "no-data-entry.qvx", "exports no PluginDataEntryFunction"},
        LoadFailure{"FailingRegistration", "failing-registration.qvx",
                    "registration failed with code 5"},
        LoadFailure{"NoEntryPoint", "no-entry-point.qvx", "no entry point named \"FilterMain\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The size is asserted before the first registration is taken, since indexing an empty list would
// be undefined.
TEST(PluginLibrary, CollectsTheRegistrationsAndResolvesTheirEntryPoint) {
    std::string error;
    auto library = qvhost::PluginLibrary::Open(FixturePath("probe.qvx"), error);
    ASSERT_NE(library, nullptr) << error;
    ASSERT_EQ(library->Registrations().size(), 1u);
    const qvhost::Registration& r = library->Registrations()[0];
    EXPECT_EQ(r.displayNameKey, "$$$/QV/Effect/Name/Probe=Probe");
    EXPECT_EQ(r.matchName, "QV Probe");
    EXPECT_EQ(r.categoryKey, "$$$/Stagework/FiltersAndEffects/Category/Audio=Audio");
    EXPECT_EQ(r.entryPointName, "ProbeMain");
    EXPECT_EQ(r.kind, QVX_EFFECT_KIND);
    EXPECT_EQ(r.a, 13);
    EXPECT_EQ(r.b, 23);
    EXPECT_EQ(r.registrationInfo, 7);
    // Lookup ignores case, and "PROBE" is not the match name at all but the text after "=" in the
    // display name key. Comparing addresses shows that the stored registration itself is returned.
    for (const char* name : {"QV Probe", "qv probe", "PROBE"}) {
        EXPECT_EQ(library->FindByMatchName(name), &r) << name;
    }
    EXPECT_EQ(library->FindByMatchName("QV Nothing"), nullptr);
    EXPECT_NE(library->ResolveEntryPoint("ProbeMain", error), nullptr);
    // A function the library merely imports is not one of its entry points.
    EXPECT_EQ(library->ResolveEntryPoint("memcpy", error), nullptr);
    EXPECT_NE(error.find("no entry point named \"memcpy\""), std::string::npos) << error;
}

TEST(PluginLibrary, SelectsAnEffectByMatchName) {
    qvhost::Host host;
    std::string error;
    EXPECT_NE(qvhost::Effect::Load(host, FixturePath("probe.qvx"), error, "QV Probe"), nullptr);
    EXPECT_EQ(qvhost::Effect::Load(host, FixturePath("probe.qvx"), error, "QV Other"), nullptr);
    EXPECT_NE(error.find("no effect named \"QV Other\""), std::string::npos) << error;
}

TEST(PluginLibrary, OpensTheReverb) {
    std::string error;
    EXPECT_NE(qvhost::PluginLibrary::Open(QV_REVERB_QVX, error), nullptr) << error;
}

// Every front end looks for an effect's presets beside the library it loaded, on every system.
TEST(PluginLibrary, FindsThePresetsBesideTheLibraryItLoaded) {
    qvhost::Host host;
    std::string error;
    const auto effect = qvhost::Effect::Load(host, QV_REVERB_QVX, error);
    ASSERT_NE(effect, nullptr) << error;
    ASSERT_NE(effect->Library(), nullptr);
    EXPECT_EQ(effect->Library()->Path(), QV_REVERB_QVX);
    EXPECT_TRUE(std::filesystem::is_regular_file(
        qvhost::PresetsPathBeside(effect->Library()->Path())));
    // Only the last extension gives way: "my.gain.dll" keeps "my.gain", and the dot in the folder
    // "fx.v2" does not count as one.
    for (const auto& [library, presets] :
         {std::pair{"fx/Aud_Reverb.qvx", "fx/Aud_Reverb.presets.json"},
          std::pair{"fx.v2/gain", "fx.v2/gain.presets.json"},
          std::pair{"fx/my.gain.dll", "fx/my.gain.presets.json"}}) {
        EXPECT_EQ(qvhost::PresetsPathBeside(library), std::filesystem::path(presets).string());
    }
}

// Mapping a file shorter than its headers say kills the loader with SIGBUS; it must be refused.
TEST(PluginLibrary, RefusesALibraryCutShort) {
    std::ifstream in(QV_REVERB_QVX, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    // The process id keeps test runs at the same time from overwriting each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("cut-" + std::to_string(getpid()) + ".qvx"))
            .string();
    for (const size_t length : {size_t{100}, size_t{10000}, whole.size() / 2, whole.size() - 1}) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before Open reads them.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        std::string error;
        EXPECT_EQ(qvhost::PluginLibrary::Open(path, error), nullptr) << length;
        EXPECT_NE(error.find("not a loadable effect library: cut short"), std::string::npos)
            << length << ": " << error;
    }
    std::filesystem::remove(path);
}

}  // namespace
