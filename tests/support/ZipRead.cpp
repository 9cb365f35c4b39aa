#include "support/ZipRead.h"

#include <QFile>

#include <zip.h>

namespace zorvik::test {

QList<ZipEntryRead> ReadZip(const QString &path)
{
    QList<ZipEntryRead> entries;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, i, 0, &st);
        ZipEntryRead entry;
        entry.name = QString::fromUtf8(st.name);
        entry.compressed = st.comp_method != ZIP_CM_STORE;
        entry.data.resize(qsizetype(st.size));
        zip_file_t *file = zip_fopen_index(archive, i, 0);
        if (file) {
            zip_fread(file, entry.data.data(), st.size);
            zip_fclose(file);
        }
        entries.append(entry);
    }
    zip_discard(archive);
    return entries;
}

} // namespace zorvik::test
