/*
 * Binds the render subcommand's arguments to two option records, one for a single render and one
 * for a batch, and returns the subcommand with the function that runs it. CLI11 fills the records
 * while parsing, and the returned function passes both on together. Quality, range, tail and pass
 * length stay plain text here; PlanRender interprets them later, so a bad one is a usage error
 * from there and not a parse error.
 */
#include "RenderCommandLine.h"

#include <memory>

#include "BatchRender.h"
#include "RenderCommand.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

Subcommand AddRender(CLI::App& app) {
    // CLI11 keeps references to these fields and writes them after this function has returned, so
    // the records live on the heap, owned by the returned lambda's copies.
    auto o = std::make_shared<RenderOptions>();
    auto batch = std::make_shared<BatchOptions>();
    CLI::App* render = app.add_subcommand("render", "Render a sound file through an effect");
    render->add_option("plugin", o->plugin, "Effect library (.qvx)")->required();
    render->add_option("input", o->input, "Sound file to read (WAV, AIFF, FLAC, ...)")->required();
    // Not required, since with --out-dir a single input is enough.
    render->add_option("output", o->output,
                       "Sound file to write; may be the input (with --out-dir, another input)");
    render->add_option("more", batch->moreInputs, "With --out-dir, further inputs");
    render->add_option("--out-dir", batch->outDir, "Render every input into this folder")
        ->type_name("DIR");
    render->add_option("-j,--jobs", batch->jobs, "With --out-dir, files at once (default: cores)")
        ->type_name("N");
    render->add_flag("--skip-existing", batch->skipExisting,
                     "With --out-dir, leave inputs whose output exists");
    render
        ->add_option("--preset", o->preset,
                     "A built-in preset (`qvhost presets` lists them) or a preset file NAME.json; "
                     "--set overrides it")
        ->type_name("NAME")
        ->check(NotEmpty());
    // Each --set takes exactly one argument, so it cannot swallow the positionals after it;
    // repeated ones are all kept.
    render
        ->add_option("--set", o->settings,
                     "Slider value, NAME=VALUE, or keyframes NAME=VALUE@TIME,VALUE@TIME,...; "
                     "names as `qvhost info` shows them")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    render->add_option("--quality", o->quality, "draft or high (default high)")->type_name("Q");
    render->add_option("--block", o->blockFrames, "Frames per render call (default 4096)")
        ->type_name("N");
    // ParseRange looks for \"..\" before ':', so 1:30..2:05.5 runs from 90 s to 125.5 s.
    render
        ->add_option("--range", o->range,
                     std::string("Part of the input, START:END or START..END, each ") +
                         kTimeForms +
                         "; either may be left out. Clock times need the .. form: 1:30..2:05.5, "
                         "..1:30 (1:30 alone is 1 s to 30 s)")
        ->type_name("START:END");
    // Added after the range's end: with a range ending at 2 s and a tail of 1 s, output runs to 3
    // s and the effect hears silence from 2 s.
    render
        ->add_option("--tail", o->tail,
                     std::string("Keep rendering this long after the end, ") + kTimeForms)
        ->type_name("TIME");
    // The last pass takes what is left: 10 s in passes of 4 s runs as 4, 4 and 2.
    render
        ->add_option("--passes", o->passes,
                     std::string("Render as consecutive passes of this length, ") + kTimeForms)
        ->type_name("TIME");
    render->add_option("--format", o->container, "Output container: wav, aiff or flac")
        ->type_name("NAME");
    render
        ->add_option("--type", o->sampleType,
                     "Output samples: pcm8, pcm16, pcm24, pcm32, float or double")
        ->type_name("NAME");
    AddEffectOption(render, o->effectName);
    render->add_flag("-q,--quiet", o->quiet, "No progress bar and no summary");
    return {render, [o, batch] { return RunRenderCommand(*o, *batch); }};
}

}  // namespace qvcli
