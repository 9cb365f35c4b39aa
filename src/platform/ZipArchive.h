#pragma once

#include <QString>

namespace zorvik {

// The ZIP library's version as one number (libzip 1.7.3 gives 173), for the
// session log's library line.
int ZipLibraryVersion();

// Result of adding a file to an archive: how many files were added (0 or 1)
// and, for 0, why.
struct ZipAddResult {
    int added = 0;
    QString error;
};

// Adds a file under its name alone to the archive (created when missing). An
// entry of that name is replaced, so the archive holds the file once. Deflate
// at level 9; names ending in .gif .png .z .zip .zoo .arc .lzh .arj .taz .tgz
// .lha are stored without compression.
ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName);

// True for a name stored without compression.
bool StoredUncompressed(const QString &name);

} // namespace zorvik
