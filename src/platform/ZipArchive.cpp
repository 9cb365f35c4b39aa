#include "platform/ZipArchive.h"

#include <zip.h>

#include <cstdio>

namespace zorvik {

int ZipLibraryVersion()
{
    int major = 0, minor = 0, patch = 0;
    std::sscanf(zip_libzip_version(), "%d.%d.%d", &major, &minor, &patch);
    return major * 100 + minor * 10 + patch;
}

} // namespace zorvik
