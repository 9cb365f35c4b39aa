#include "platform/ZipArchive.h"

#include <QFile>

#include <zip.h>

#include <cstdio>

namespace zorvik {

int ZipLibraryVersion()
{
    int major = 0, minor = 0, patch = 0;
    std::sscanf(zip_libzip_version(), "%d.%d.%d", &major, &minor, &patch);
    return major * 100 + minor * 10 + patch;
}

bool StoredUncompressed(const QString &name)
{
    static const char *const suffixes[] = {".gif", ".png", ".z",   ".zip", ".zoo", ".arc",
                                           ".lzh", ".arj", ".taz", ".tgz", ".lha"};
    for (const char *suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ZipAddResult result{0, QString::fromLocal8Bit(zip_error_strerror(&error))};
        zip_error_fini(&error);
        return result;
    }
    const auto fail = [archive](const char *what) {
        ZipAddResult result{0, QString::fromLatin1(what) + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(zip_strerror(archive))};
        zip_discard(archive);
        return result;
    };
    zip_source_t *source = zip_source_file_create(QFile::encodeName(filePath).constData(), 0, -1, nullptr);
    if (!source)
        return fail("cannot read the file");
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return fail("cannot add the file");
    }
    const bool store = StoredUncompressed(entryName);
    if (zip_set_file_compression(archive, index, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 9) != 0)
        return fail("cannot set the compression");
    // The file is read and compressed here.
    if (zip_close(archive) != 0)
        return fail("cannot write the archive");
    return {1, {}};
}

} // namespace zorvik
