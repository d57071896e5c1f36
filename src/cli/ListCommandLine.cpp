/*
 * Declares the scan and info subcommands to the parser and ties each to the function that does its
 * work. Parsing fills an options struct; the returned callback, called only after parsing, reads
 * it and gives the exit status.
 */
#include "ListCommandLine.h"

#include <memory>

#include "ListCommands.h"

namespace qvcli {

namespace {

struct ScanOptions {
    std::string path;
    bool json = false;
};

struct InfoOptions {
    std::string plugin;
    std::string effectName;
    bool json = false;
};

}  // namespace

Subcommand AddScan(CLI::App& app) {
    // Shared with the callback, because the parser writes through references to these fields after
    // this function has returned.
    auto o = std::make_shared<ScanOptions>();
    CLI::App* scan = app.add_subcommand("scan", "List the effects registered by libraries");
    scan->add_option("path", o->path, "A .qvx, or a folder searched for .qvx files")->required();
    scan->add_flag("--json", o->json, "Print JSON");
    return {scan, [o] { return RunScan(o->path, o->json); }};
}

Subcommand AddInfo(CLI::App& app) {
    auto o = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand("info", "Show an effect's about text and sliders");
    info->add_option("plugin", o->plugin, "Effect library (.qvx)")->required();
    AddEffectOption(info, o->effectName);
    info->add_flag("--json", o->json, "Print JSON");
    return {info, [o] { RunInfo(o->plugin, o->effectName, o->json); return 0; }};
}

}  // namespace qvcli
