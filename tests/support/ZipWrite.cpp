#include "support/ZipWrite.h"

#include <QFile>

#include "platform/ZipHandles.h"

namespace zorvik::test {

bool WriteZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    int error = 0;
    ZipHandle archive(zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive)
        return false;
    for (const auto &[name, data] : entries) {
        ZipSource source(zip_source_buffer(archive.get(), data.constData(), zip_uint64_t(data.size()), 0));
        if (!source || zip_file_add(archive.get(), name.constData(), source.get(), ZIP_FL_ENC_RAW) < 0)
            return false;
        source.release(); // the archive owns it now
    }
    // An archive without entries is not written by libzip: make the bare end record.
    if (entries.isEmpty()) {
        archive.reset();
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) == 22;
    }
    return CloseZip(archive);
}

} // namespace zorvik::test
