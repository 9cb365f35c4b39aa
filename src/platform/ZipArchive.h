#pragma once

namespace zorvik {

// The ZIP library's version as one number (libzip 1.7.3 gives 173), for the
// session log's library line.
int ZipLibraryVersion();

} // namespace zorvik
