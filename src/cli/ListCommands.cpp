/*
 * Lists what effect libraries register and describes a single effect, as a text table or as JSON
 * on stdout, with problems on stderr. A scan first gathers library paths, then opens each in turn
 * and turns its registrations into both table rows and JSON objects, printing one of the two at
 * the end. A scan carries on past a bad folder or library and remembers it in the exit status,
 * while the description of one effect stops at the first failure by throwing. Both build their
 * JSON from the same registration object, so its keys match between them.
 */
#include "ListCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "toolbox/CliError.h"
#include "toolbox/EffectFailed.h"
#include "toolbox/EffectSession.h"
#include "toolbox/EffectText.h"
#include "toolbox/NumberText.h"
#include <qvhost/PluginLibrary.h>
#include "toolbox/SliderCatalog.h"
#include "toolbox/TextTable.h"

namespace qvcli {

namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// The .qvx files under `folder`, each folder that could not be listed reported on stderr.
// Folders reached through links are not entered, so a link to a parent cannot loop.
void CollectLibraries(const fs::path& folder, std::vector<std::string>& libraries, bool& skipped) {
    // Set by the constructor or by increment, and either ends the loop; libraries found before the
    // failure stay in the list.
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // Kept apart from `error`, so an entry whose type cannot be read is passed over without
        // ending the listing of its folder.
        std::error_code ignored;
        // is_directory follows links, hence the second test. A linked .qvx file is still listed,
        // since is_regular_file follows links too, and a real folder named like a library is
        // entered instead of listed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            CollectLibraries(it->path(), libraries, skipped);
        } else if (it->path().extension() == ".qvx" && it->is_regular_file(ignored)) {
            libraries.push_back(it->path().string());
        }
    }
    if (error) {
        std::fprintf(stderr, "qvhost: cannot read %s: %s\n", folder.c_str(),
                     error.message().c_str());
        skipped = true;
    }
}

// PATH itself when it is a file, else the .qvx files under it, sorted.
std::vector<std::string> LibrariesAt(const std::string& path, bool& skipped) {
    std::error_code error;
    // A path that is no folder is returned whatever its extension; whether it is a library shows
    // when it is opened.
    if (!fs::is_directory(path, error)) {
        if (!fs::exists(path, error)) throw UsageError(path + ": no such file or folder");
        return {path};
    }
    std::vector<std::string> libraries;
    CollectLibraries(path, libraries, skipped);
    // Directory iteration has no defined order, so sorting keeps the output the same from run to
    // run.
    std::sort(libraries.begin(), libraries.end());
    return libraries;
}

// nlohmann::json sorts object keys, so they print alphabetically, not in the order written here.
json RegistrationJson(const std::string& file, const qvhost::Registration& r) {
    return {{"file", file},
            {"displayName", DefaultTextOfKey(r.displayNameKey)},
            {"displayNameKey", r.displayNameKey},
            {"matchName", r.matchName},
            {"category", DefaultTextOfKey(r.categoryKey)},
            {"categoryKey", r.categoryKey},
            {"entryPoint", r.entryPointName},
            {"kind", r.kind},
            {"registrationInfo", r.registrationInfo}};
}

json SliderJson(const SliderInfo& s) {
    return {{"position", s.position},   {"name", s.name},
            {"shortName", s.shortName}, {"validMin", s.validMin},
            {"validMax", s.validMax},   {"sliderMin", s.sliderMin},
            {"sliderMax", s.sliderMax}, {"default", s.defaultValue},
            {"precision", s.precision}, {"percent", s.percent}};
}

void PrintJson(const json& value) { std::printf("%s\n", value.dump(2).c_str()); }

std::string Range(double low, double high) {
    return FormatNumber(low) + " to " + FormatNumber(high);
}

}  // namespace

int RunScan(const std::string& path, bool asJson) {
    bool skipped = false;
    const std::vector<std::string> libraries = LibrariesAt(path, skipped);
    // From here the status only ever goes from 0 to kExitUsage, so a later library that loads well
    // does not hide an earlier failure.
    int status = skipped ? kExitUsage : 0;
    nlohmann::json found = nlohmann::json::array();
    // The heading counts as a row, so a size above 1 below means that at least one effect was
    // found.
    std::vector<TableRow> rows = {
        {"DISPLAY NAME", "MATCH NAME", "CATEGORY", "ENTRY POINT", "FILE"}};
    for (const std::string& file : libraries) {
        std::string error;
        const auto library = qvhost::PluginLibrary::Open(file, error);
        if (library == nullptr) {
            std::fprintf(stderr, "qvhost: %s\n", error.c_str());
            status = kExitUsage;
            continue;
        }
        for (const qvhost::Registration& r : library->Registrations()) {
            // The resolved address is not used, only checked: an effect whose entry point is
            // missing is reported and still listed.
            if (library->ResolveEntryPoint(r.entryPointName, error) == nullptr) {
                std::fprintf(stderr, "qvhost: %s\n", error.c_str());
                status = kExitUsage;
            }
            found.push_back(RegistrationJson(file, r));
            rows.push_back({DefaultTextOfKey(r.displayNameKey), r.matchName,
                            DefaultTextOfKey(r.categoryKey), r.entryPointName, file});
        }
    }
    // With no effects this prints an empty array, so a program reading the output still gets valid
    // JSON.
    if (asJson) {
        PrintJson(found);
    } else if (rows.size() > 1) {
        PrintTable(stdout, rows);
    } else {
        // An empty listing would look like a program that did nothing.
        std::printf("no effects found in %s\n", path.c_str());
    }
    return status;
}

void RunInfo(const std::string& path, const std::string& effectName, bool asJson) {
    EffectSession session(path, effectName);
    qvhost::Effect& effect = session.GetEffect();
    const qvhost::CommandResult about = effect.About();
    // Thrown before anything is printed, so a failed about call leaves stdout empty.
    if (!about.Ok()) throw EffectFailure("about", about);
    const auto instance = session.NewInstance();
    const std::vector<SliderInfo> sliders = DescribeSliders(instance->Definitions());
    const qvhost::Registration& r = effect.GetRegistration();
    const std::string aboutText = WithLineBreaks(about.message);

    if (asJson) {
        nlohmann::json out = RegistrationJson(path, r);
        out["about"] = aboutText;
        // Set even for an effect without sliders, which then has an empty array, not a missing
        // key.
        out["sliders"] = nlohmann::json::array();
        for (const SliderInfo& s : sliders) out["sliders"].push_back(SliderJson(s));
        PrintJson(out);
        return;
    }
    std::printf("%s\n", DefaultTextOfKey(r.displayNameKey).c_str());
    PrintTable(stdout,
               {{"match name", r.matchName},
                {"category", DefaultTextOfKey(r.categoryKey)},
                {"entry point", r.entryPointName},
                {"file", path}},
               "  ");
    if (!aboutText.empty()) std::printf("\n%s\n", aboutText.c_str());
    std::printf("\nSliders (set with --set NAME=VALUE):\n");
    std::vector<TableRow> rows = {
        {"NAME", "SET AS", "UNIT", "VALID RANGE", "SLIDER RANGE", "DEFAULT"}};
    for (const SliderInfo& s : sliders) {
        rows.push_back({s.name, s.shortName, s.percent ? "%" : "", Range(s.validMin, s.validMax),
                        Range(s.sliderMin, s.sliderMax), FormatNumber(s.defaultValue)});
    }
    PrintTable(stdout, rows, "  ");
}

}  // namespace qvcli
