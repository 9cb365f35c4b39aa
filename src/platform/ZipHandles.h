#pragma once

// Owners for libzip's handles, so no path releases one by hand.

#include <zip.h>

#include <memory>

namespace zorvik {

struct ZipDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// An open archive. Unless WriteZip succeeded, it is discarded unchanged.
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipSourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// A source not yet handed to an archive; release() it once zip_file_add took it.
using ZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;

struct ZipFileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// An entry opened for reading.
using ZipEntryReader = std::unique_ptr<zip_file_t, ZipFileClose>;

// Writes the archive and frees the handle. On failure the handle still owns
// the unchanged archive, so zip_strerror() can tell why before it is discarded.
inline bool CloseZip(ZipHandle &archive)
{
    if (zip_close(archive.get()) != 0)
        return false;
    archive.release();
    return true;
}

} // namespace zorvik
