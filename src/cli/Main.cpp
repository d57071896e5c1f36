// qvhost: renders sound files through Quorvane effects, and lists what effect libraries hold.

#include <CLI/CLI.hpp>
#include <ReverbKernelPath.h>
#include <ReverbVersion.h>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <quorvane/qvx.h>
#include <qvhost/Host.h>

#include "BatchRender.h"
#include "toolbox/CliError.h"
#include "FitCommand.h"
#include "IrCommand.h"
#include "ListCommands.h"
#include "RenderCommand.h"
#include "Lv2Command.h"
#include "PresetsCommand.h"
#include "toolbox/Suggestion.h"
#include "toolbox/TimeAmount.h"
#include "ValidateCommandLine.h"

namespace {

// Every subcommand is registered the same way: an Add function puts its options on the command
// line, and the table in Run pairs what it returns with what runs the command once parsed.
struct Subcommand {
    CLI::App* command;
    std::function<int()> run;
};

// An empty name would be taken for the option's absence: `--preset ""` would render with the
// defaults.
const CLI::Validator kNotEmpty(
    [](const std::string& text) {
        return text.empty() ? std::string("the name is empty") : std::string();
    },
    "", "not empty");

// Libraries may hold several effects; every command that opens one takes this.
void AddEffectOption(CLI::App* command, std::string& effectName) {
    command->add_option("--effect", effectName, "Match name of the effect (default the first)")
        ->type_name("NAME");
}

CLI::App* AddRender(CLI::App& app, qvcli::RenderOptions& o, qvcli::BatchOptions& batch) {
    CLI::App* render = app.add_subcommand("render", "Render a sound file through an effect");
    render->add_option("plugin", o.plugin, "Effect library (.qvx)")->required();
    render->add_option("input", o.input, "Sound file to read (WAV, AIFF, FLAC, ...)")->required();
    render->add_option("output", o.output,
                       "Sound file to write; may be the input (with --out-dir, another input)");
    render->add_option("more", batch.moreInputs, "With --out-dir, further inputs");
    render->add_option("--out-dir", batch.outDir, "Render every input into this folder")
        ->type_name("DIR");
    render->add_option("-j,--jobs", batch.jobs, "With --out-dir, files at once (default: cores)")
        ->type_name("N");
    render->add_flag("--skip-existing", batch.skipExisting,
                     "With --out-dir, leave inputs whose output exists");
    render
        ->add_option("--preset", o.preset,
                     "A built-in preset (`qvhost presets` lists them) or a preset file NAME.json; "
                     "--set overrides it")
        ->type_name("NAME")
        ->check(kNotEmpty);
    render
        ->add_option("--set", o.settings,
                     "Slider value, NAME=VALUE, or keyframes NAME=VALUE@TIME,VALUE@TIME,...; "
                     "names as `qvhost info` shows them")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    render->add_option("--quality", o.quality, "draft or high (default high)")->type_name("Q");
    render->add_option("--block", o.blockFrames, "Frames per render call (default 4096)")
        ->type_name("N");
    render
        ->add_option("--range", o.range,
                     std::string("Part of the input, START:END or START..END, each ") +
                         qvcli::kTimeForms +
                         "; either may be left out. Clock times need the .. form: 1:30..2:05.5, "
                         "..1:30 (1:30 alone is 1 s to 30 s)")
        ->type_name("START:END");
    render
        ->add_option("--tail", o.tail,
                     std::string("Keep rendering this long after the end, ") + qvcli::kTimeForms)
        ->type_name("TIME");
    render
        ->add_option("--passes", o.passes,
                     std::string("Render as consecutive passes of this length, ") +
                         qvcli::kTimeForms)
        ->type_name("TIME");
    render->add_option("--format", o.container, "Output container: wav, aiff or flac")
        ->type_name("NAME");
    render
        ->add_option("--type", o.sampleType,
                     "Output samples: pcm8, pcm16, pcm24, pcm32, float or double")
        ->type_name("NAME");
    AddEffectOption(render, o.effectName);
    render->add_flag("-q,--quiet", o.quiet, "No progress bar and no summary");
    return render;
}

// "; `--qualty`: did you mean `--quality`?" for the first word the parser did not expect that
// is close to a subcommand or to an option of the subcommand being read; empty when none is.
std::string Suggest(const CLI::App& app) {
    const CLI::App* command = &app;
    for (const CLI::App* sub : app.get_subcommands()) command = sub;
    std::vector<std::string> subcommands;
    for (const CLI::App* sub : app.get_subcommands({})) subcommands.push_back(sub->get_name());
    std::vector<std::string> options;
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    }
    for (const std::string& word : app.remaining(true)) {
        const bool isOption = word.starts_with("-");
        const std::string near =
            qvcli::ClosestName(word.substr(0, word.find('=')), isOption ? options : subcommands);
        if (!near.empty()) return "; `" + word + "`: did you mean `" + near + "`?";
    }
    return {};
}

CLI::App* AddIr(CLI::App& app, qvcli::IrOptions& o) {
    CLI::App* ir = app.add_subcommand("ir", "Measure an effect's impulse response, or one in a sound "
                                            "file: decay times, clarity, echo density, pictures");
    ir->add_option("plugin", o.plugin,
                   "Effect library (.qvx), or an impulse response to measure (WAV, FLAC, ...)")
        ->required();
    ir->add_option("--preset", o.preset, "A built-in preset or a preset file, as for render")
        ->type_name("NAME")
        ->check(kNotEmpty);
    ir->add_option("--set", o.settings, "Slider value, NAME=VALUE or keyframes, as for render")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    ir->add_option("--rate", o.rate, "Sample rate in Hz (default 48000)")->type_name("HZ");
    ir->add_option("--channels", o.channels, "1 or 2 (default 2)")->type_name("N");
    ir->add_option("--length", o.length,
                   std::string("Length of the response, ") + qvcli::kTimeForms +
                       " (default: until it has died away, at most 64 s)")
        ->type_name("TIME");
    ir->add_option("--png", o.png, "Write a picture of the response (PNG)")->type_name("FILE");
    ir->add_option("--svg", o.svg, "Write a picture of the response (SVG)")->type_name("FILE");
    ir->add_option("--wav", o.wav, "Write the response itself (float WAV)")->type_name("FILE");
    ir->add_flag("--json", o.json, "Print the measures as JSON");
    ir->add_option("--quality", o.quality, "draft or high (default high)")->type_name("Q");
    ir->add_option("--sweep", o.sweep, "Measure for each value of one slider, NAME=V1,V2,...")
        ->type_name("NAME=LIST");
    AddEffectOption(ir, o.effectName);
    return ir;
}

CLI::App* AddPresets(CLI::App& app, qvcli::PresetsOptions& o) {
    CLI::App* presets = app.add_subcommand(
        "presets", "List an effect's presets with their measured decay, or save a preset file");
    presets->add_option("plugin", o.plugin, "Effect library (.qvx)")->required();
    presets->add_flag("--json", o.json, "Print the presets and their measures as JSON");
    presets->add_option("--channels", o.channels, "Measure in 1 or 2 channels (default 2)")
        ->type_name("N");
    presets->add_option("--png", o.png, "Draw every preset's decay curve on one chart (PNG)")
        ->type_name("FILE");
    presets->add_option("--svg", o.svg, "The same chart as SVG")->type_name("FILE");
    presets->add_option("--save", o.save, "Write a preset file of every slider's value")
        ->type_name("FILE.json")
        ->check(kNotEmpty);
    presets->add_option("--preset", o.preset, "With --save: start from this preset")
        ->type_name("NAME")
        ->check(kNotEmpty);
    presets
        ->add_option("--set", o.settings, "With --save: a slider's value, NAME=VALUE, over it")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddEffectOption(presets, o.effectName);
    return presets;
}

CLI::App* AddFit(CLI::App& app, qvcli::FitOptions& o) {
    CLI::App* fit = app.add_subcommand(
        "fit", "Find the settings for a decay time, or for another reverb's impulse response");
    fit->add_option("plugin", o.plugin, "Effect library (.qvx)")->required();
    fit->add_option("--t30", o.t30, "Target T30 of the reverberation, a time (2.5s)")
        ->type_name("TIME");
    fit->add_option("--edt", o.edt, "Target EDT, alone or with --t30")->type_name("TIME");
    fit->add_option("--brightness", o.brightness, "Brightness held (default its default)")
        ->type_name("PERCENT");
    fit->add_option("--diffusion", o.diffusion, "Diffusion held (default its default)")
        ->type_name("PERCENT");
    fit->add_option("--band", o.band, "Measure in this octave band, 125 to 8k (default broadband)")
        ->type_name("HZ");
    fit->add_option("--rate", o.rate, "Sample rate for --t30/--edt in Hz (default 48000)")
        ->type_name("HZ");
    fit->add_option("--channels", o.channels,
                    "Layout the decay time is met in, 1 (mono) or 2 (stereo, the default)")
        ->type_name("N");
    fit->add_option("--match", o.match,
                    "Fit every slider to this impulse response (WAV, FLAC, ...; mono or stereo, "
                    "matched in its own layout)")
        ->type_name("IR");
    fit->add_option("--match-recording", o.matchRecording,
                    "Estimate the decay time of a reverberant recording (speech with pauses) "
                    "and fit it as --t30")
        ->type_name("CLIP");
    fit->add_option("--png", o.png, "With --match, draw both sets of decay curves (PNG)")
        ->type_name("FILE");
    fit->add_option("--svg", o.svg, "The same picture as SVG")->type_name("FILE");
    fit->add_option("--render", o.render, "Render IN into OUT with the settings found")
        ->type_name("IN OUT")
        ->type_size(2)
        ->expected(1);
    fit->add_option("--tail", o.tail, "With --render, keep rendering this long after the end")
        ->type_name("TIME");
    fit->add_flag("--json", o.json, "Print the result as JSON");
    fit->add_flag("-q,--quiet", o.quiet, "No progress line");
    AddEffectOption(fit, o.effectName);
    return fit;
}

struct ScanOptions {
    std::string path;
    bool json = false;
};

CLI::App* AddScan(CLI::App& app, ScanOptions& o) {
    CLI::App* scan = app.add_subcommand("scan", "List the effects registered by libraries");
    scan->add_option("path", o.path, "A .qvx, or a folder searched for .qvx files")->required();
    scan->add_flag("--json", o.json, "Print JSON");
    return scan;
}

struct InfoOptions {
    std::string plugin;
    std::string effectName;
    bool json = false;
};

CLI::App* AddInfo(CLI::App& app, InfoOptions& o) {
    CLI::App* info = app.add_subcommand("info", "Show an effect's about text and sliders");
    info->add_option("plugin", o.plugin, "Effect library (.qvx)")->required();
    AddEffectOption(info, o.effectName);
    info->add_flag("--json", o.json, "Print JSON");
    return info;
}

CLI::App* AddLv2(CLI::App& app, qvcli::Lv2Options& o) {
    CLI::App* lv2 = app.add_subcommand("lv2", "Write an LV2 bundle that runs an effect");
    lv2->add_option("plugin", o.plugin, "Effect library (.qvx)")->required();
    lv2->add_option("outdir", o.outDir, "Folder the bundle NAME.lv2 goes into")->required();
    AddEffectOption(lv2, o.effectName);
    lv2->add_option("--uri", o.uri, "URI of the stereo plug-in (default urn:qvhost:MATCHNAME)")
        ->type_name("URI");
    lv2->add_option("--maintainer", o.maintainer,
                    "Maintainer's name (default: the copyright holder in the about text)");
    lv2->add_option("--license", o.license, "URI of the effect's license (default: none stated)")
        ->type_name("URI");
    return lv2;
}

int Run(int argc, char** argv) {
    CLI::App app("qvhost: renders sound files through Quorvane effects", "qvhost");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("qvhost ") + REVERB_VERSION_TEXT +
                                          " (host library " + qvhost::LibraryVersion() +
                                          ", effect ABI " + qvhost::AbiVersion() + ", " +
                                          QVX_PARAM_UTILS_SUITE_NAME + " " +
                                          std::to_string(QVX_PARAM_UTILS_SUITE_VERSION) +
                                          ", kernel path " +
                                          reverb_kernel_path::Name(
                                              reverb_kernel_path::BestOnThisProcessor()) +
                                          ")");
    // A repeated option counts as given last, as in most tools; --set gathers every one.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string(e.what()); });

    qvcli::RenderOptions render;
    qvcli::BatchOptions batch;
    qvcli::IrOptions ir;
    qvcli::PresetsOptions presets;
    qvcli::FitOptions fit;
    ScanOptions scan;
    InfoOptions info;
    qvcli::Lv2Options lv2;
    qvvalidate::ValidateOptions validate;
    // In the order --help lists them.
    const std::vector<Subcommand> subcommands = {
        {AddRender(app, render, batch), [&] { return qvcli::RunRenderCommand(render, batch); }},
        {AddIr(app, ir), [&] { qvcli::RunIr(ir); return 0; }},
        {AddPresets(app, presets), [&] { qvcli::RunPresets(presets); return 0; }},
        {AddFit(app, fit), [&] { return qvcli::RunFit(fit); }},
        {AddScan(app, scan), [&] { return qvcli::RunScan(scan.path, scan.json); }},
        {AddInfo(app, info),
         [&] { qvcli::RunInfo(info.plugin, info.effectName, info.json); return 0; }},
        {AddLv2(app, lv2), [&] { qvcli::RunLv2(lv2); return 0; }},
        {qvvalidate::AddValidate(app, validate), [&] { return qvvalidate::RunValidate(validate); }},
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr) {
            std::printf("%s\n", e.what());
            return 0;
        }
        if (e.get_exit_code() == 0) return app.exit(e);
        // Point at the help of the subcommand that was being read, which lists its options.
        std::string command = "qvhost";
        for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
        std::fprintf(stderr, "qvhost: %s%s (see %s --help)\n", e.what(), Suggest(app).c_str(),
                     command.c_str());
        return qvcli::kExitUsage;
    }

    for (const Subcommand& subcommand : subcommands) {
        if (subcommand.command->parsed()) return subcommand.run();
    }
    return qvcli::kExitUsage;  // not reached: the parser requires one subcommand
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const qvcli::CliError& e) {
        std::fprintf(stderr, "qvhost: %s\n", e.what());
        return e.ExitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvhost: %s\n", e.what());
        return qvcli::kExitUsage;
    }
}
