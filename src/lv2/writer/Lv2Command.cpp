/*
 * Builds one LV2 bundle from an effect library: the effect is asked for its about text,
 * registration and sliders, then probed by running it, and the answers become Turtle texts, a
 * bridge configuration and a list of files. All of it is worked out first and handed to
 * WriteBundle in one call, so an error on the way leaves an earlier bundle as it was. The stereo
 * plug-in is listed before the mono one, and the configuration and the presets rely on that order.
 */
#include "Lv2Command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <qvhost/PluginLibrary.h>

#include "toolbox/CliError.h"
#include "toolbox/EffectFailed.h"
#include "toolbox/EffectPresets.h"
#include "toolbox/EffectSession.h"
#include "toolbox/EffectText.h"
#include "toolbox/Interruption.h"
#include "BundleConfig.h"
#include "BundlePresets.h"
#include "BundleTurtle.h"
#include "BundleWriter.h"
#include "PluginPorts.h"
#include "EffectProbe.h"
#include "TurtleText.h"

namespace qvcli {

namespace fs = std::filesystem;

namespace {

// Where the build and an installation both put it, relative to the program's folder.
fs::path BridgeLibrary() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path bridge = (program.parent_path() / QV_BRIDGE_FROM_PROGRAM).lexically_normal() /
                            qvlv2::kBridgeFileName;
    // `error` may still hold a failed read_symlink, so it is tested first: is_regular_file would
    // overwrite it.
    if (error || !fs::is_regular_file(bridge, error)) {
        throw UsageError("the LV2 bridge library is missing (looked for " + bridge.string() + ")");
    }
    return bridge;
}

// "KELO Aud Reverb" -> "kelo-aud-reverb": a file name that needs no quoting anywhere.
std::string BundleName(const std::string& matchName) {
    const std::string name = qvlv2::PlainName(matchName, '-');
    // A match name that leaves nothing becomes "effect". The cut at 100 characters leaves room for
    // the endings .lv2, .qvx and .ttl within a file name's usual limit of 255 bytes.
    return name.empty() ? "effect" : name.substr(0, 100);
}

// The stereo plug-in's URI, to which the caller adds "-mono" for the other one. The default
// follows from the match name alone, so writing the bundle again gives the same URI; a given one
// is used unchanged or refused.
std::string PluginUri(const Lv2Options& options, const std::string& matchName) {
    if (options.uri.empty()) return "urn:qvhost:" + qvlv2::PercentEncode(matchName);
    if (!qvlv2::IsSafeAbsoluteUri(options.uri)) {
        throw UsageError(
            "--uri '" + options.uri +
            "' is no absolute URI (scheme:..., printable ASCII, no blanks or <>\"{}|\\^`)");
    }
    return options.uri;
}

}  // namespace

// The command itself, signals already caught.
static void WriteLv2Bundle(const Lv2Options& options);

void RunLv2(const Lv2Options& options) {
    // A signal stops the write and the fresh folder is removed; the bundle stays as it was.
    CatchInterruptions();
    // A probe of the effect that the same Ctrl-C ended fails for that reason.
    RunInterruptible([&] { WriteLv2Bundle(options); });
}

static void WriteLv2Bundle(const Lv2Options& options) {
    // An empty folder would leave a bare NAME.lv2 without a parent folder.
    if (options.outDir.empty()) throw UsageError("no folder given for the bundle (OUTDIR)");
    const fs::path bridge = BridgeLibrary();
    EffectSession session(options.plugin, options.effectName);
    qvhost::Effect& effect = session.GetEffect();
    const qvhost::CommandResult about = effect.About();
    if (!about.Ok()) throw EffectFailure("about", about);
    const auto instance = session.NewInstance();
    const qvhost::Registration& registration = effect.GetRegistration();

    const std::string name = DefaultTextOfKey(registration.displayNameKey);
    const std::string uri = PluginUri(options, registration.matchName);
    if (!options.license.empty() && !qvlv2::IsSafeAbsoluteUri(options.license)) {
        throw UsageError("--license '" + options.license + "' is no absolute URI");
    }
    const std::string lv2Class = Lv2ClassFor(DefaultTextOfKey(registration.categoryKey), name);
    // Kept as text because it serves twice: being empty sets the real-time flag of both plug-ins,
    // and its words are printed at the end.
    const std::string allocationFault = RenderAllocationFault(options.plugin);
    const std::string aboutText = WithLineBreaks(about.message);
    // A DAW lists plug-ins from many makers: the name says which effect this is, and the
    // description what runs it.
    const std::string comment = registration.matchName +
                                ", a Quorvane audio effect, as an LV2 plug-in: qvhost's bridge "
                                "runs it at draft quality.\n\n" + aboutText;
    const std::string maintainer =
        options.maintainer.empty() ? CopyrightHolder(aboutText) : options.maintainer;
    std::string error;
    // This stereo description serves the probe alone; the loop below makes each plug-in its own
    // copy, whose ranges the presets may widen later.
    const auto described = qvlv2::DescribeSliderPorts(instance->Definitions(), 2, error);
    if (!error.empty()) throw UsageError(options.plugin + ": " + error);
    const std::vector<int32_t> newPass = SlidersFixedAtPassStart(session, described);
    std::vector<PluginText> plugins;
    // Stereo has to come first: front() below is taken as the stereo plug-in, and kStereoIndex and
    // kMonoIndex pick from this list. With the name "Reverb" and the match name "KELO Aud Reverb",
    // the labels are "Reverb (KELO Aud Reverb)" and "Reverb (KELO Aud Reverb, mono)".
    for (const int channels : {2, 1}) {
        auto sliders = qvlv2::DescribeSliderPorts(instance->Definitions(), channels, error);
        const std::string label = name + " (" + registration.matchName +
                                  (channels == 2 ? ")" : ", mono)");
        plugins.push_back({channels == 2 ? uri : uri + "-mono", label, comment, lv2Class,
                           channels, std::move(sliders), allocationFault.empty(), maintainer,
                           options.license});
    }
    // A reference into `plugins`, so no plug-in may be added to the vector from here on.
    const std::vector<qvlv2::SliderPort>& sliders = plugins.front().sliders;

    const std::string bundle = BundleName(registration.matchName);
    // The library's copy is named after the bundle, whatever the given file is called; the file
    // list below takes the same name from `effectFile`, so the two agree.
    qvlv2::BundleConfig config{bundle + ".qvx",
                               registration.matchName,
                               static_cast<int>(sliders.size()),
                               plugins[qvlv2::kStereoIndex].uri,
                               plugins[qvlv2::kMonoIndex].uri,
                               newPass};
    const std::string description = bundle + ".ttl";
    const std::vector<Lv2Preset> presets =
        DescribeLv2Presets(effect, uri, DescribeSliders(instance->Definitions()),
                           plugins.front().sliders);
    const std::vector<std::string> presetPlugins = {config.stereoUri, config.monoUri};
    // A host holds a preset's values inside the controls' ranges: those take them in.
    for (const Lv2Preset& preset : presets) {
        for (const Lv2PortValue& value : preset.ports) {
            for (PluginText& plugin : plugins) {
                // Ports are matched by symbol, in both plug-ins, as the presets are offered for
                // both. A control of 0 to 100 with a preset value of 120 becomes 0 to 120; a value
                // inside the range changes nothing. This must come before the Turtle texts are
                // made from `plugins`.
                for (qvlv2::SliderPort& port : plugin.sliders) {
                    if (port.symbol != value.symbol) continue;
                    port.sliderMinimum = std::min(port.sliderMinimum, value.value);
                    port.sliderMaximum = std::max(port.sliderMaximum, value.value);
                }
            }
        }
    }
    const fs::path target = fs::path(options.outDir) / (bundle + ".lv2");
    // Each entry is a name, a text and a source path: with a path the file is copied, otherwise
    // the text is written.
    std::vector<BundleFile> files = {
        {"manifest.ttl",
         ManifestTurtle(plugins, qvlv2::kBridgeFileName, description) +
             PresetsManifestTurtle(presets, presetPlugins),
         {}},
        {description, PluginsTurtle(plugins), {}},
        {qvlv2::kConfigFileName, qvlv2::ConfigText(config), {}},
        {config.effectFile, {}, options.plugin},
        {qvlv2::kBridgeFileName, {}, bridge}};
    if (!presets.empty()) {
        files.push_back({kPresetsFileName, PresetsTurtle(presets, presetPlugins), {}});
    }
    // The bundle's copy of the library carries its presets file too, as any .qvx may.
    const std::string presetsFile = EffectPresetsPath(effect);
    std::error_code ec;
    // With the error code, a presets file that is missing or cannot be examined means no copy, not
    // an exception.
    if (fs::is_regular_file(presetsFile, ec)) {
        files.push_back({qvhost::PresetsPathBeside(config.effectFile), {}, presetsFile});
    }
    // The configuration file doubles as the marker by which the next run recognises the bundle as
    // replaceable, so it has to stay in `files`.
    WriteBundle(target, files, qvlv2::kConfigFileName);
    std::printf("%s\n  %s\n  %s\n", target.string().c_str(), config.stereoUri.c_str(),
                config.monoUri.c_str());
    for (const int32_t position : config.newPassSliders) {
        // Positions count from 1, so position 1 names sliders[0].
        std::printf("  %s: fixed when a pass starts; a change starts a fresh pass\n",
                    sliders[static_cast<size_t>(position - 1)].name.c_str());
    }
    if (allocationFault.empty()) {
        std::printf("  hard real-time: render allocates nothing after a pass's first block\n");
    } else {
        std::printf("  not hard real-time: %s\n", allocationFault.c_str());
    }
}

}  // namespace qvcli
