// A picture drawn into a temporary file beside its path, put in place only when complete.
#pragma once

#include <string>

#include "toolbox/CliError.h"
#include "toolbox/Interruption.h"
#include "IrPlot.h"
#include "toolbox/SafeOutputFile.h"

namespace qvcli {

// `draw(target, error)` paints; nothing happens for an empty path. Throws a usage error naming
// the file when the picture cannot be written.
template <typename Draw>
void WritePicture(const std::string& path, qvir::PictureFormat format, const Draw& draw) {
    if (path.empty()) return;
    if (Interrupted()) throw CliError(kExitInterrupted, "interrupted");
    SafeOutputFile target(path);
    std::string error;
    if (!draw(qvir::PictureTarget{target.Descriptor(), format}, error)) {
        throw UsageError(path + ": " + error);
    }
    target.Commit();
}

}  // namespace qvcli
