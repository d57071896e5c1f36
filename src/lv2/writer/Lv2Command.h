// qvhost lv2 PLUGIN OUTDIR: an LV2 bundle OUTDIR/NAME.lv2 for one effect of a library, with a
// stereo and a mono plug-in run by the project's bridge library.
#pragma once

#include <string>

namespace qvcli {

struct Lv2Options {
    std::string plugin;
    std::string outDir;
    std::string effectName;
    std::string uri;  // the stereo plug-in's; empty: urn:qvhost:MATCHNAME
    std::string maintainer;  // empty: the copyright holder the about text names
    std::string license;     // a URI, or empty for none
};

// Prints the bundle's path and URIs. Throws CliError on failure.
void RunLv2(const Lv2Options& options);

}  // namespace qvcli
