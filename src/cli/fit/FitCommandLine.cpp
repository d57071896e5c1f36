/*
 * Declares the fit subcommand and binds each of its options to a field of one FitOptions, which
 * parsing fills in after AddFit has returned. Times, percentages and the band are kept as the text
 * typed, and nothing here checks which options go together. The returned callback then hands the
 * filled options to RunFit, whose result is the exit status.
 */
#include "FitCommandLine.h"

#include <memory>

#include "FitCommand.h"

namespace qvcli {

Subcommand AddFit(CLI::App& app) {
    // Shared because CLI11 keeps references to these fields until parsing; a local object would be
    // gone by then.
    auto o = std::make_shared<FitOptions>();
    CLI::App* fit = app.add_subcommand(
        "fit", "Find the settings for a decay time, or for another reverb's impulse response");
    fit->add_option("plugin", o->plugin, "Effect library (.qvx)")->required();
    fit->add_option("--t30", o->t30, "Target T30 of the reverberation, a time (2.5s)")
        ->type_name("TIME");
    fit->add_option("--edt", o->edt, "Target EDT, alone or with --t30")->type_name("TIME");
    fit->add_option("--brightness", o->brightness, "Brightness held (default its default)")
        ->type_name("PERCENT");
    fit->add_option("--diffusion", o->diffusion, "Diffusion held (default its default)")
        ->type_name("PERCENT");
    fit->add_option("--band", o->band, "Measure in this octave band, 125 to 8k (default broadband)")
        ->type_name("HZ");
    // Rate and channels bind to std::optional, so an option not given stays empty and differs from
    // one given at its default.
    fit->add_option("--rate", o->rate, "Sample rate for --t30/--edt in Hz (default 48000)")
        ->type_name("HZ");
    fit->add_option("--channels", o->channels,
                    "Layout the decay time is met in, 1 (mono) or 2 (stereo, the default)")
        ->type_name("N");
    fit->add_option("--match", o->match,
                    "Fit every slider to this impulse response (WAV, FLAC, ...; mono or stereo, "
                    "matched in its own layout)")
        ->type_name("IR");
    fit->add_option("--match-recording", o->matchRecording,
                    "Estimate the decay time of a reverberant recording (speech with pauses) "
                    "and fit it as --t30")
        ->type_name("CLIP");
    fit->add_option("--png", o->png, "With --match, draw both sets of decay curves (PNG)")
        ->type_name("FILE");
    fit->add_option("--svg", o->svg, "The same picture as SVG")->type_name("FILE");
    // One occurrence takes exactly two values, so render ends up empty or as {IN, OUT}; a plain
    // vector option would take further arguments too.
    fit->add_option("--render", o->render, "Render IN into OUT with the settings found")
        ->type_name("IN OUT")
        ->type_size(2)
        ->expected(1);
    fit->add_option("--tail", o->tail, "With --render, keep rendering this long after the end")
        ->type_name("TIME");
    fit->add_flag("--json", o->json, "Print the result as JSON");
    fit->add_flag("-q,--quiet", o->quiet, "No progress line");
    AddEffectOption(fit, o->effectName);
    // The captured copy of the pointer keeps the options alive until the subcommand runs.
    return {fit, [o] { return RunFit(*o); }};
}

}  // namespace qvcli
