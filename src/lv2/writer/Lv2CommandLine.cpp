/*
 * Declares the lv2 subcommand and its options, and ties them to RunLv2, which runs only when the
 * returned callback is called.
 */
#include "Lv2CommandLine.h"

#include <memory>

#include "Lv2Command.h"

namespace qvcli {

Subcommand AddLv2(CLI::App& app) {
    // Shared, because the parser fills these fields after AddLv2 has returned; the callback's copy
    // of the pointer keeps them alive until it runs.
    auto o = std::make_shared<Lv2Options>();
    CLI::App* lv2 = app.add_subcommand("lv2", "Write an LV2 bundle that runs an effect");
    lv2->add_option("plugin", o->plugin, "Effect library (.qvx)")->required();
    lv2->add_option("outdir", o->outDir, "Folder the bundle NAME.lv2 goes into")->required();
    AddEffectOption(lv2, o->effectName);
    lv2->add_option("--uri", o->uri, "URI of the stereo plug-in (default urn:qvhost:MATCHNAME)")
        ->type_name("URI");
    lv2->add_option("--maintainer", o->maintainer,
                    "Maintainer's name (default: the copyright holder in the about text)");
    lv2->add_option("--license", o->license, "URI of the effect's license (default: none stated)")
        ->type_name("URI");
    return {lv2, [o] { RunLv2(*o); return 0; }};
}

}  // namespace qvcli
