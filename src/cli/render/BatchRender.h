// qvhost render PLUGIN IN... --out-dir DIR: many files through one effect, one instance per
// file on a pool of threads, each file written as OUT would be by a single render.
#pragma once

#include <string>
#include <vector>

#include "RenderCommand.h"

namespace qvcli {

struct BatchOptions {
    std::vector<std::string> moreInputs;  // the positional files after IN and OUT
    std::string outDir;
    int jobs = 0;  // files rendered at once; 0 for the number of cores
    bool skipExisting = false;
};

// qvhost render as given: IN OUT renders one file, IN... --out-dir DIR a batch. Returns the
// exit status: a batch's is the worst of its files'. Throws CliError for bad options.
int RunRenderCommand(const RenderOptions& render, const BatchOptions& batch);

}  // namespace qvcli
