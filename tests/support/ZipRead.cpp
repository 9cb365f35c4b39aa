/*
 * Reads an archive into memory in index order, taking each entry's name, method and size from its
 * libzip record before its contents.
 */
#include "support/ZipRead.h"

#include <QFile>

#include "platform/ZipHandles.h"

namespace zorvik::test {

QList<ZipEntryRead> ReadZip(const QString &path)
{
    QList<ZipEntryRead> entries;
    int error = 0;
    const ZipHandle archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st);
        ZipEntryRead entry;
        entry.name = QString::fromUtf8(st.name);
        // Stored entries give false; any other method, such as deflate, counts as compressed.
        entry.compressed = st.comp_method != ZIP_CM_STORE;
        // st.size is the uncompressed length, which is what zip_fread delivers.
        entry.data.resize(qsizetype(st.size));
        if (const ZipEntryReader file{zip_fopen_index(archive.get(), zip_uint64_t(i), 0)})
            zip_fread(file.get(), entry.data.data(), st.size);
        entries.append(entry);
    }
    return entries;
}

} // namespace zorvik::test
