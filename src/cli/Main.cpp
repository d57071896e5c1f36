// qvhost: renders sound files through Quorvane effects, and lists what effect libraries hold.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "BatchRender.h"
#include "CliError.h"
#include "ListCommands.h"
#include "RenderCommand.h"

namespace {

constexpr const char* kTimeHelp = "seconds (1.5 or 1.5s), milliseconds (250ms) or frames (44100f)";

void AddRender(CLI::App& app, qvcli::RenderOptions& o, qvcli::BatchOptions& batch) {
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
        ->add_option("--set", o.settings,
                     "Slider value, NAME=VALUE, or keyframes NAME=VALUE@TIME,VALUE@TIME,...; "
                     "names as `qvhost info` shows them")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    render->add_option("--quality", o.quality, "draft or high (default high)")->type_name("Q");
    render->add_option("--block", o.blockFrames, "Frames per render call (default 4096)")
        ->type_name("N");
    render
        ->add_option("--range", o.range,
                     std::string("Part of the input, START:END, each ") + kTimeHelp +
                         "; either may be left out")
        ->type_name("START:END");
    render
        ->add_option("--tail", o.tail,
                     std::string("Keep rendering this long after the end, ") + kTimeHelp)
        ->type_name("TIME");
    render
        ->add_option("--passes", o.passes,
                     std::string("Render as consecutive passes of this length, ") + kTimeHelp)
        ->type_name("TIME");
    render->add_option("--format", o.container, "Output container: wav, aiff or flac")
        ->type_name("NAME");
    render
        ->add_option("--type", o.sampleType,
                     "Output samples: pcm8, pcm16, pcm24, pcm32, float or double")
        ->type_name("NAME");
    render->add_option("--effect", o.effectName, "Match name of the effect (default the first)")
        ->type_name("NAME");
    render->add_flag("-q,--quiet", o.quiet, "No progress bar and no summary");
}

int Run(int argc, char** argv) {
    CLI::App app("qvhost: renders sound files through Quorvane effects", "qvhost");
    app.require_subcommand(1);
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string(e.what()); });

    qvcli::RenderOptions render;
    qvcli::BatchOptions batch;
    AddRender(app, render, batch);

    std::string scanPath;
    bool scanJson = false;
    CLI::App* scan = app.add_subcommand("scan", "List the effects registered by libraries");
    scan->add_option("path", scanPath, "A .qvx, or a folder searched for .qvx files")->required();
    scan->add_flag("--json", scanJson, "Print JSON");

    std::string infoPath;
    std::string infoEffect;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Show an effect's about text and sliders");
    info->add_option("plugin", infoPath, "Effect library (.qvx)")->required();
    info->add_option("--effect", infoEffect, "Match name of the effect (default the first)")
        ->type_name("NAME");
    info->add_flag("--json", infoJson, "Print JSON");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        // Point at the help of the subcommand that was being read, which lists its options.
        std::string command = "qvhost";
        for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
        std::fprintf(stderr, "qvhost: %s (see %s --help)\n", e.what(), command.c_str());
        return qvcli::kExitUsage;
    }

    if (scan->parsed()) return qvcli::RunScan(scanPath, scanJson);
    if (info->parsed()) {
        qvcli::RunInfo(infoPath, infoEffect, infoJson);
        return 0;
    }
    return qvcli::RunRenderCommand(render, batch);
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
