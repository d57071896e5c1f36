// qvhost: renders sound files through Quorvane effects, and lists what effect libraries hold.
// Each subcommand's folder puts its options on the command line; this is only their table.

#include <CLI/CLI.hpp>
#include <ReverbKernelPath.h>
#include <ReverbVersion.h>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <quorvane/qvx.h>
#include <qvhost/Host.h>

#include "FitCommandLine.h"
#include "IrCommandLine.h"
#include "ListCommandLine.h"
#include "Lv2CommandLine.h"
#include "RenderCommandLine.h"
#include "ValidateCommandLine.h"
#include "toolbox/CliError.h"
#include "toolbox/CommandLine.h"

namespace {

std::string VersionText() {
    return std::string("qvhost ") + REVERB_VERSION_TEXT + " (host library " +
           qvhost::LibraryVersion() + ", effect ABI " + qvhost::AbiVersion() + ", " +
           QVX_PARAM_UTILS_SUITE_NAME + " " + std::to_string(QVX_PARAM_UTILS_SUITE_VERSION) +
           ", kernel path " +
           reverb_kernel_path::Name(reverb_kernel_path::BestOnThisProcessor()) + ")";
}

int Run(int argc, char** argv) {
    CLI::App app("qvhost: renders sound files through Quorvane effects", "qvhost");
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText());
    // A repeated option counts as given last, as in most tools; --set gathers every one. Set
    // before the subcommands are added, which copy it.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string(e.what()); });

    // In the order --help lists them.
    const std::vector<qvcli::Subcommand> subcommands = {
        qvcli::AddRender(app), qvcli::AddIr(app),   qvcli::AddPresets(app),
        qvcli::AddFit(app),    qvcli::AddScan(app), qvcli::AddInfo(app),
        qvcli::AddLv2(app),    qvvalidate::AddValidate(app),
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
        std::fprintf(stderr, "qvhost: %s%s (see %s --help)\n", e.what(),
                     qvcli::Suggest(app).c_str(), command.c_str());
        return qvcli::kExitUsage;
    }

    for (const qvcli::Subcommand& subcommand : subcommands) {
        if (subcommand.command->parsed()) return subcommand.run();
    }
    return qvcli::kExitUsage;  // not reached: the parser requires one subcommand
}

}  // namespace

// The last stop for exceptions, turning each into one line on stderr and an exit status. Mistakes
// on the command line are dealt with inside Run; an error in declaring the options, such as two
// sharing a name, is thrown before the try block there and is reported here.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const qvcli::CliError& e) {
        // Carries its own exit status, which is how an interrupted render can end with a different
        // code from a usage error; everything else gets kExitUsage.
        std::fprintf(stderr, "qvhost: %s\n", e.what());
        return e.ExitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvhost: %s\n", e.what());
        return qvcli::kExitUsage;
    }
}
