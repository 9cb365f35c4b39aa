#include "platform/ZipArchive.h"
#include "platform/ZipHandles.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

namespace zorvik {

int ZipVersionNumber(const char *text)
{
    int major = 0, minor = 0, patch = 0;
    std::sscanf(text, "%d.%d.%d", &major, &minor, &patch);
    return major * 10000 + minor * 100 + patch;
}

int ZipLibraryVersion()
{
    return ZipVersionNumber(zip_libzip_version());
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
    ZipHandle archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ZipAddResult result{0, QString::fromLocal8Bit(zip_error_strerror(&error))};
        zip_error_fini(&error);
        return result;
    }
    const auto fail = [&archive](const char *what) {
        return ZipAddResult{0, QString::fromLatin1(what) + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(zip_strerror(archive.get()))};
    };
    ZipSource source(zip_source_file_create(QFile::encodeName(filePath).constData(), 0, -1, nullptr));
    if (!source)
        return fail("cannot read the file");
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index =
        zip_file_add(archive.get(), name.constData(), source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0)
        return fail("cannot add the file");
    source.release(); // the archive owns it now
    const bool store = StoredUncompressed(entryName);
    if (zip_set_file_compression(archive.get(), zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : 9) != 0)
        return fail("cannot set the compression");
    // The file is read and compressed here.
    if (!CloseZip(archive))
        return fail("cannot write the archive");
    return {1, {}};
}

namespace {

constexpr zip_uint64_t BombFloor = 1024 * 1024; // small entries may compress well
constexpr zip_uint64_t BombRatio = 1000;

// The name an entry is written under: its last name component.
QString PlainName(const char *stored)
{
    QString name = QString::fromUtf8(stored);
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    bool onlyDots = true;
    for (const QChar c : name)
        onlyDots = onlyDots && c == QLatin1Char('.');
    return onlyDots ? QString() : name;
}

// Links and devices are no files to import.
const char *SpecialKind(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return nullptr;
    switch ((attributes >> 16) & S_IFMT) {
    case S_IFLNK: return "a link";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFIFO: return "a pipe";
    case S_IFSOCK: return "a socket";
    default: return nullptr;
    }
}

bool WriteEntry(zip_t *archive, zip_uint64_t index, const QString &path, QString *error)
{
    const ZipEntryReader in(zip_fopen_index(archive, index, 0));
    if (!in) {
        *error = QString::fromLocal8Bit(zip_strerror(archive));
        return false;
    }
    QFile out(path);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (ok) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0) {
            *error = QString::fromLocal8Bit(zip_file_strerror(in.get()));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.write(buffer.constData(), n) != n) {
            *error = out.errorString();
            ok = false;
        }
    }
    if (!out.isOpen())
        *error = out.errorString();
    return ok;
}

} // namespace

ZipExtractResult ExtractZip(const QString &archivePath, const QString &targetDir)
{
    ZipExtractResult result;
    int code = 0;
    const ZipHandle archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive)
        return result;
    result.readable = true;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    result.entries = int(count);

    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        total += st.size;
        if (st.size > BombFloor && st.size / BombRatio > st.comp_size)
            result.refused = QStringLiteral("%1 expands %2 bytes to %3").arg(QString::fromUtf8(st.name)).arg(st.comp_size).arg(st.size);
    }
    struct statvfs vfs {};
    if (result.refused.isEmpty() && ::statvfs(QFile::encodeName(targetDir).constData(), &vfs) == 0 &&
        total > zip_uint64_t(vfs.f_bavail) * vfs.f_frsize)
        result.refused = QStringLiteral("its %1 bytes do not fit on the disk").arg(total);
    if (!result.refused.isEmpty())
        return result;

    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const char *stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        const QString shown = stored ? QString::fromUtf8(stored) : QString();
        if (shown.endsWith(QLatin1Char('/')))
            continue; // a folder: its files land in the target directly
        const QString name = stored ? PlainName(stored) : QString();
        if (name.isEmpty()) {
            result.skipped.append(shown + QStringLiteral(": no usable file name"));
            continue;
        }
        if (const char *kind = SpecialKind(archive.get(), index)) {
            result.skipped.append(shown + QStringLiteral(": ") + QLatin1String(kind));
            continue;
        }
        QString error;
        if (WriteEntry(archive.get(), index, targetDir + QStringLiteral("/") + name, &error))
            result.extracted.append(name);
        else
            result.skipped.append(shown + QStringLiteral(": ") + error);
    }
    return result;
}

} // namespace zorvik
