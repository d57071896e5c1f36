// Ctrl-C, SIGTERM and SIGHUP during a render: the render stops at the next callback and cleans
// up, so no partial output is left behind. A second signal ends the program at once.
#pragma once

namespace qvcli {

void CatchInterruptions();
bool Interrupted();

}  // namespace qvcli
