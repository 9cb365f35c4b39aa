#include "support/ZipWrite.h"

#include <QFile>

#include <zip.h>

namespace zorvik::test {

bool WriteZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, data] : entries) {
        zip_source_t *source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_RAW) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    // An archive without entries is not written by libzip: make the bare end record.
    if (entries.isEmpty()) {
        zip_discard(archive);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) == 22;
    }
    return zip_close(archive) == 0;
}

} // namespace zorvik::test
