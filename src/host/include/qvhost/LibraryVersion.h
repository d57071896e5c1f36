// The version of the host library a program is linked with.
#pragma once

namespace qvhost {

// "major.minor", as the project defines it.
const char* LibraryVersion();

}  // namespace qvhost
