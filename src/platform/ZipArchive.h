#pragma once

#include "platform/ParallelDeflate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zorvik {

// The ZIP library's version as one number, two digits each for the minor
// version and the patch level (libzip 1.9.2 gives 10902, 1.10.1 gives
// 11001), for the session log's library line.
int ZipLibraryVersion();

// That number for a version text "MAJOR.MINOR.PATCH".
int ZipVersionNumber(const char *text);

// Result of adding a file to an archive: how many files were added (0 or 1)
// and, for 0, why.
struct ZipAddResult {
    int added = 0;
    QString error;
};

// Adds a file under its name alone to the archive (created when missing). An
// entry of that name is replaced, so the archive holds the file once. The
// file is deflated on every core (FileDeflater) into a standard deflate entry;
// empty files and names ending in .gif .png .z .zip .zoo .arc .lzh .arj .taz
// .tgz .lha are stored without compression.
ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName);
ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName,
                          const DeflateOptions &options);

// What unpacking an archive did.
struct ZipExtractResult {
    bool readable = false; // false: not a ZIP archive the library can read
    int entries = 0;       // entries in the archive
    QStringList extracted; // file names written into the target directory
    QStringList skipped;   // "name: reason" for entries left out
    QString refused;       // non-empty: the archive was not unpacked at all, and why
    bool noSpace = false;  // refused because its entries do not fit on the disk
    QStringList failed;    // "name: reason" for entries that could not be written (removed again)
};

// Unpacks every file entry directly into the target directory (folder names
// dropped, for "/" and "\" alike, the rest made portable by SafeFileName),
// replacing files of the same name. Links, devices and entries without a
// usable name are skipped. An archive whose
// entries would not fit on the disk, or that expands an entry more than 1000
// times, or that holds another archive (by name or first bytes), is refused
// before anything is written.
ZipExtractResult ExtractZip(const QString &archivePath, const QString &targetDir);

// "SIZE:SHA256" of what an archive's entry holds (empty when the archive or
// the entry cannot be read): what a mail carrying the archive carried of the file.
QByteArray ZipEntryFingerprint(const QString &archivePath, const QString &entryName);

// True for a name stored without compression.
bool StoredUncompressed(const QString &name);

} // namespace zorvik
