/*
 * Declares the `ir` and `presets` subcommands and binds their options to the fields of an options
 * struct. Parsing fills the struct, and the returned callback later hands it to RunIr or
 * RunPresets. For `ir`, the checks here go little beyond required and non-empty values; ranges and
 * combinations are left to the command itself.
 */
#include "IrCommandLine.h"

#include <memory>

#include "IrCommand.h"
#include "PresetsCommand.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

Subcommand AddIr(CLI::App& app) {
    // Shared, because the parser writes into these fields after this function has returned. The
    // callback's copy of the pointer keeps them alive, so it must exist for as long as the app may
    // parse.
    auto o = std::make_shared<IrOptions>();
    CLI::App* ir = app.add_subcommand("ir", "Measure an effect's impulse response, or one in a sound "
                                            "file: decay times, clarity, echo density, pictures");
    ir->add_option("plugin", o->plugin,
                   "Effect library (.qvx), or an impulse response to measure (WAV, FLAC, ...)")
        ->required();
    ir->add_option("--preset", o->preset, "A built-in preset or a preset file, as for render")
        ->type_name("NAME")
        ->check(NotEmpty());
    // One value per --set: without the limit a list option would also swallow the arguments after
    // it, such as the plugin's path in '--set Mix=50 plugin.qvx'.
    ir->add_option("--set", o->settings, "Slider value, NAME=VALUE or keyframes, as for render")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    // The default is only named in the help. The field keeps kNotGiven, which PlanIr replaces and
    // a sound file's run relies on to refuse the option.
    ir->add_option("--rate", o->rate, "Sample rate in Hz (default 48000)")->type_name("HZ");
    ir->add_option("--channels", o->channels, "1 or 2 (default 2)")->type_name("N");
    ir->add_option("--length", o->length,
                   std::string("Length of the response, ") + kTimeForms +
                       " (default: until it has died away, at most 64 s)")
        ->type_name("TIME");
    ir->add_option("--png", o->png, "Write a picture of the response (PNG)")->type_name("FILE");
    ir->add_option("--svg", o->svg, "Write a picture of the response (SVG)")->type_name("FILE");
    ir->add_option("--wav", o->wav, "Write the response itself (float WAV)")->type_name("FILE");
    ir->add_flag("--json", o->json, "Print the measures as JSON");
    ir->add_option("--quality", o->quality, "draft or high (default high)")->type_name("Q");
    ir->add_option("--sweep", o->sweep, "Measure for each value of one slider, NAME=V1,V2,...")
        ->type_name("NAME=LIST");
    AddEffectOption(ir, o->effectName);
    // Reaching the return means success; a failure leaves RunIr as an exception.
    return {ir, [o] { RunIr(*o); return 0; }};
}

Subcommand AddPresets(CLI::App& app) {
    auto o = std::make_shared<PresetsOptions>();
    CLI::App* presets = app.add_subcommand(
        "presets", "List an effect's presets with their measured decay, or save a preset file");
    presets->add_option("plugin", o->plugin, "Effect library (.qvx)")->required();
    presets->add_flag("--json", o->json, "Print the presets and their measures as JSON");
    presets->add_option("--channels", o->channels, "Measure in 1 or 2 channels (default 2)")
        ->type_name("N");
    presets->add_option("--png", o->png, "Draw every preset's decay curve on one chart (PNG)")
        ->type_name("FILE");
    presets->add_option("--svg", o->svg, "The same chart as SVG")->type_name("FILE");
    presets->add_option("--save", o->save, "Write a preset file of every slider's value")
        ->type_name("FILE.json")
        ->check(NotEmpty());
    presets->add_option("--preset", o->preset, "With --save: start from this preset")
        ->type_name("NAME")
        ->check(NotEmpty());
    // TakeAll gathers the values of repeated --set options into the list, one from each.
    presets
        ->add_option("--set", o->settings, "With --save: a slider's value, NAME=VALUE, over it")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddEffectOption(presets, o->effectName);
    return {presets, [o] { RunPresets(*o); return 0; }};
}

}  // namespace qvcli
