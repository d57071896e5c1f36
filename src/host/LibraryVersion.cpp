/*
 * Answers with the version text that ReverbVersion.h defines.
 */
#include <qvhost/LibraryVersion.h>

#include <ReverbVersion.h>

namespace qvhost {

const char* LibraryVersion() { return REVERB_VERSION_TEXT; }

}  // namespace qvhost
