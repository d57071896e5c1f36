// Level 1: the library loads, exports only its entry points, registers sane effects, and its
// global commands and slider definitions are what a host can rely on.
#include <dlfcn.h>

#include <quorvane/qvx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "CommandChecks.h"
#include "EffectUnderTest.h"
#include "ElfExports.h"
#include <qvhost/PluginLibrary.h>
#include "TestCatalog.h"
#include "Verdict.h"

namespace qvvalidate {

namespace {

// Registration texts longer than this are taken as unterminated.
constexpr size_t kMaxRegistrationText = 255;

// The texts are display name, match name, category and entry point name, in that order; later code
// picks them by index. `problem` stays empty for a sound record and, when several texts are bad,
// names the last of them.
struct RawRegistration {
    std::string texts[4];
    std::string problem;
    int32_t kind;
    int32_t a;
    int32_t b;
};

// Copies each text no further than its bound, so an unterminated one is seen as such rather
// than read on into whatever follows it.
int32_t CaptureRegistration(void* ref, const char* displayNameKey, const char* matchName,
                            const char* categoryKey, const char* entryPointName, int32_t kind,
                            int32_t a, int32_t b, int32_t) {
    // Must keep the order of `texts` below, since one index serves both.
    static const char* const kFields[4] = {"display name", "match name", "category", "entry point name"};
    // `ref` is the vector TestRegistration handed to the library's entry function along with this
    // callback.
    auto* records = static_cast<std::vector<RawRegistration>*>(ref);
    RawRegistration record{{}, {}, kind, a, b};
    const char* texts[4] = {displayNameKey, matchName, categoryKey, entryPointName};
    for (int i = 0; i < 4; ++i) {
        // A bad text is noted, not failed on the spot, so the record is still kept and
        // TestRegistration reports it once the library's entry function has returned.
        if (texts[i] == nullptr) {
            record.problem = std::string("the ") + kFields[i] + " is null";
            continue;
        }
        // Looks at one byte more than the limit: a text of 255 bytes gives 255 and passes, while
        // 256 means no terminator was found in time.
        const size_t length = strnlen(texts[i], kMaxRegistrationText + 1);
        record.texts[i].assign(texts[i], length);
        if (length > kMaxRegistrationText) {
            record.problem = std::string("the ") + kFields[i] + " is longer than " +
                             std::to_string(kMaxRegistrationText) + " bytes or not terminated";
        } else if (length == 0) {
            record.problem = std::string("the ") + kFields[i] + " is empty";
        } else if (const std::string bad = FindControlCharacter(record.texts[i], false); !bad.empty()) {
            record.problem = std::string("the ") + kFields[i] + " holds " + bad;
        }
    }
    records->push_back(record);
    return 0;
}

// What a "KEY=Default" text shows when the host has no translation.
std::string ShownText(const std::string& keyed) {
    // Cuts at the first equals sign: "K=Blur" shows "Blur", "K=a=b" shows "a=b", "Blur" shows
    // itself, and "K=" shows nothing.
    const size_t equals = keyed.find('=');
    return equals == std::string::npos ? keyed : keyed.substr(equals + 1);
}

// `position` counts from 1. The name is checked first because the later messages quote it.
void CheckSlider(const QvxParamDef& def, int position) {
    const std::string where = "slider " + std::to_string(position);
    if (def.kind != QVX_PARAM_KIND_FLOAT_SLIDER) Fail(where + " has kind " + std::to_string(def.kind));
    // A result equal to the field's size means no terminator. This has to come before any use of
    // the name as a C string, here or in TestSliderDefinitions.
    const size_t nameLength = strnlen(def.name, sizeof def.name);
    if (nameLength == sizeof def.name) Fail(where + "'s name is not terminated within its field");
    const std::string name(def.name, nameLength);
    if (name.empty()) Fail(where + "'s name is empty");
    if (const std::string bad = FindControlCharacter(name, false); !bad.empty()) Fail(where + "'s name holds " + bad);
    const std::string named = where + " (\"" + name + "\")";
    const float values[] = {def.validMin, def.validMax, def.sliderMin, def.sliderMax, def.defaultValue};
    // Order alone would let an infinite validMax through, so finiteness is settled before the
    // ranges are compared.
    if (!std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); }) ||
        !std::isfinite(def.value)) {
        Fail(named + " has a range or default that is no finite number");
    }
    // Equal ends are allowed. A slider range of 10 to 50 within valid 0 to 100 passes; one
    // reaching 120 fails.
    if (!(def.validMin <= def.sliderMin && def.sliderMin <= def.sliderMax && def.sliderMax <= def.validMax)) {
        Fail(named + "'s slider range is not inside its valid range");
    }
    if (!(def.sliderMin <= def.defaultValue && def.defaultValue <= def.sliderMax)) {
        Fail(named + "'s default is outside its slider range");
    }
    // The current value is held to the wider valid range only: with a slider range of 0 to 50 and
    // a valid range of 0 to 100, a value of 80 passes, while a default of 80 has already failed
    // above.
    if (!(def.validMin <= def.value && def.value <= def.validMax)) {
        Fail(named + "'s value is outside its valid range");
    }
    if (def.precision < 0 || (def.displayFlags != 0 && def.displayFlags != QVX_PARAM_DISPLAY_PERCENT)) {
        Fail(named + " has a negative precision or unknown display flags");
    }
    // Every byte the ABI does not name belongs to the host.
    const auto isZero = [](const auto& bytes) {
        // Generic, because the reserved fields may differ in element type and length.
        return std::all_of(std::begin(bytes), std::end(bytes), [](auto b) { return b == 0; });
    };
    // Any byte other than zero in these fields is put down to the effect.
    if (!isZero(def.hostReserved0) || !isZero(def.hostReserved1) || !isZero(def.hostReserved2) ||
        !isZero(def.hostText) || !isZero(def.hostReserved3) || !isZero(def.hostReserved4)) {
        Fail(named + " writes bytes that belong to the host");
    }
}

}  // namespace

// Goes through the host library's own loader, so each registered entry point must resolve the way
// a host would resolve it. TestRegistration looks at the raw records instead.
void TestLoad(const TestContext& context) {
    std::string error;
    const auto library = qvhost::PluginLibrary::Open(context.plugin, error);
    if (library == nullptr) Fail(error);
    if (library->Registrations().empty()) Fail("registers no effect");
    for (const qvhost::Registration& r : library->Registrations()) {
        if (library->ResolveEntryPoint(r.entryPointName, error) == nullptr) Fail(error);
    }
}

// Compares both ways: nothing exported beyond the entry points, and no entry point left out.
void TestExports(const TestContext& context) {
    const auto exported = ReadExportedSymbols(context.plugin);
    if (!exported) Fail("cannot read the library's dynamic symbols");
    std::string error;
    const auto library = qvhost::PluginLibrary::Open(context.plugin, error);
    if (library == nullptr) Fail(error);
    // The data entry is added by hand because the registrations name only the effects' entry
    // points. Being a set, it takes effects that share an entry point as one name.
    std::set<std::string> allowed = {QVX_DATA_ENTRY_SYMBOL};
    for (const qvhost::Registration& r : library->Registrations()) allowed.insert(r.entryPointName);
    std::vector<std::string> extra;
    for (const std::string& name : *exported) {
        if (allowed.count(name) == 0) extra.push_back(name);
    }
    if (!extra.empty()) {
        std::string list;
        // Names at most five but counts them all: seven extras read "exports 7 symbol(s)", five
        // names and an ellipsis.
        for (size_t i = 0; i < extra.size() && i < 5; ++i) list += (i == 0 ? "" : ", ") + extra[i];
        Fail("exports " + std::to_string(extra.size()) + " symbol(s) besides its entry points: " + list +
             (extra.size() > 5 ? ", ..." : ""));
    }
    // Resolving a name is not enough, since dlsym on a handle also searches the library's
    // dependencies; the name must be in the library's own symbol table.
    for (const std::string& name : allowed) {
        if (std::find(exported->begin(), exported->end(), name) == exported->end()) {
            Fail("does not export its entry point " + name + " itself");
        }
    }
}

// Calls the library's entry function directly, so that it sees the registration arguments exactly
// as passed, null or unterminated ones included.
void TestRegistration(const TestContext& context) {
    // A path with a slash is opened as it is, never searched for on the library path.
    const std::string path = std::filesystem::absolute(context.plugin).string();
    // RTLD_NOW resolves every function reference at load, so a missing one fails here and not at
    // its first call. RTLD_LOCAL keeps the library's symbols out of later lookups by other
    // libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) Fail(std::string("cannot load: ") + dlerror());
    auto entry = reinterpret_cast<QvxPluginDataEntryFn>(dlsym(handle, QVX_DATA_ENTRY_SYMBOL));
    if (entry == nullptr) Fail("exports no " QVX_DATA_ENTRY_SYMBOL);
    std::vector<RawRegistration> records;
    // The callback runs during this call, so `records` is complete when it returns.
    const int32_t code = entry(&records, CaptureRegistration);
    if (code != 0) Fail("registration returned " + std::to_string(code));
    if (records.empty()) Fail("registers no effect");
    std::set<std::string> matchNames;
    for (const RawRegistration& r : records) {
        const std::string where = "the effect \"" + r.texts[1] + "\"";
        // Comes before the other checks because a record with a problem may hold an empty or cut
        // text, which would make them report the wrong thing.
        if (!r.problem.empty()) Fail(where + ": " + r.problem);
        // Catches "KEY=", which is not empty as registered but shows nothing.
        if (ShownText(r.texts[0]).empty() || ShownText(r.texts[2]).empty()) {
            Fail(where + ": an empty display name or category");
        }
        // insert reports false in `second` when the match name was already there.
        if (!matchNames.insert(r.texts[1]).second) Fail(where + " is registered more than once");
        if (r.kind != QVX_EFFECT_KIND || r.a != QVX_REGISTER_A || r.b != QVX_REGISTER_B) {
            Fail(where + ": kind " + std::to_string(r.kind) + " and numbers " + std::to_string(r.a) +
                 ", " + std::to_string(r.b) + " are not an effect's");
        }
        if (dlsym(handle, r.texts[3].c_str()) == nullptr) {
            Fail(where + ": its entry point " + r.texts[3] + " is not exported");
        }
    }
}

void TestAbout(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    const qvhost::CommandResult about = subject.GetEffect().About();
    RequireSuccess(about, QVX_CMD_ABOUT, "after global set-up");
    if (about.message.empty()) Fail("the about text is empty");
    if (const std::string bad = FindControlCharacter(about.message, true); !bad.empty()) {
        Fail("the about text holds " + bad + "; lines break with \\n or #{cr}");
    }
    if (about.IsErrorReport()) Fail("the about text comes with the error flag");
    subject.Close();
}

void TestGlobalSetup(const TestContext& context) {
    qvhost::Host host;
    std::string error;
    // Loaded once for both rounds, so static data the effect left from the first is still there in
    // the second.
    const auto effect = qvhost::Effect::Load(host, context.plugin, error);
    if (effect == nullptr) Fail("cannot load: " + error);
    // A host may set an effect up again after setting it down, within one load.
    for (const char* round : {"first", "second"}) {
        const std::string where = std::string(round) + " global set-up";
        RequireSuccess(effect->GlobalSetup(), QVX_CMD_GLOBAL_SETUP, where);
        RequireSuccess(effect->GlobalSetdown(), QVX_CMD_GLOBAL_SETDOWN, where);
        // Checked in each round, so a leak in the first is not blamed on the second.
        CheckHostIsClean(host, "after the " + std::string(round) + " global set-down");
    }
}

void TestSliderDefinitions(const TestContext& context) {
    EffectUnderTest subject(context.plugin);
    {
        // The scope ends the instance before the subject is closed.
        qvhost::EffectInstance instance(subject.GetEffect());
        RequireSuccess(instance.ParamsSetup(), QVX_CMD_PARAMS_SETUP, "parameter set-up");
        // A copy, because the second parameter set-up below works on the instance's own list.
        const std::vector<QvxParamDef> first = instance.Definitions();
        if (first.size() > static_cast<size_t>(qvhost::EffectInstance::kSliderCount)) {
            Fail("defines " + std::to_string(first.size()) + " sliders; a host keeps " +
                 std::to_string(qvhost::EffectInstance::kSliderCount));
        }
        // With three sliders numParams must be 4.
        if (instance.Out().numParams != static_cast<int32_t>(first.size()) + 1) {
            Fail("defines " + std::to_string(first.size()) + " sliders but reports " +
                 std::to_string(instance.Out().numParams) + " parameters (the host's own plus one a slider)");
        }
        std::set<std::string> names;
        for (size_t i = 0; i < first.size(); ++i) {
            CheckSlider(first[i], static_cast<int>(i) + 1);
            // The name can be read as a C string here because CheckSlider has just made sure it is
            // terminated.
            if (!names.insert(first[i].name).second) {
                Fail(std::string("the slider \"") + first[i].name + "\" is defined more than once");
            }
        }
        RequireSuccess(instance.ParamsSetup(), QVX_CMD_PARAMS_SETUP, "parameter set-up again");
        const std::vector<QvxParamDef>& second = instance.Definitions();
        // Sizes are compared first, so memcmp stays within both lists. It compares every byte of
        // the definitions, not only the fields checked above.
        if (second.size() != first.size() ||
            std::memcmp(second.data(), first.data(), first.size() * sizeof(QvxParamDef)) != 0) {
            Fail("a second parameter set-up defines other sliders");
        }
    }
    subject.Close();
}

}  // namespace qvvalidate
