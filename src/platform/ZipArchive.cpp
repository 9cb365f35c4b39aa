/*
 * Adds single files to ZIP archives, unpacks archives into a folder and fingerprints an entry's
 * content, all through libzip. When adding, a file worth compressing is deflated by a
 * FileDeflater, and libzip pulls the result through a callback while the archive is being closed,
 * so a read error can surface as late as that. Unpacking makes two passes over the entries: the
 * first only inspects them and may refuse the whole archive, the second writes files. Each call
 * opens its own archive handle, and no state is kept between calls.
 */
#include "platform/ZipArchive.h"

#include "platform/ParallelDeflate.h"
#include "platform/SafeName.h"
#include "platform/ZipHandles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zorvik {

int ZipVersionNumber(const char *text)
{
    // Parts the text lacks stay 0, so "1.10" gives 11000. The results compare in version order as
    // long as minor and patch stay below 100.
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
    // Only the end of the name counts, in capitals or not: "PHOTO.GIF" matches, "gif.txt" does
    // not.
    static const char *const suffixes[] = {".gif", ".png", ".z",   ".zip", ".zoo", ".arc",
                                           ".lzh", ".arj", ".taz", ".tgz", ".lha"};
    for (const char *suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

// An entry's data deflated here while libzip writes it: libzip takes it as
// it stands (method, size, and once it is all read, CRC) and compresses
// nothing again. libzip writes the local header again after the data.
struct Prepared {
    // Shared with AddFileToZip, which still asks the deflater for its error after libzip may have
    // freed this state.
    std::shared_ptr<FileDeflater> deflater;
    time_t mtime = 0;
    zip_uint32_t mode = 0;
    QByteArray piece;
    // How much of piece libzip has already been given; the two together carry a partly used piece
    // over to the next read.
    qsizetype offset = 0;
    bool opened = false;
    zip_error_t error{};
    Prepared() { zip_error_init(&error); }
    ~Prepared() { zip_error_fini(&error); }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
};

// libzip calls this for every step of reading the source. A failing step leaves its reason in
// p->error and returns -1; libzip then fetches the reason with ZIP_SOURCE_ERROR.
zip_int64_t ServePrepared(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *p = static_cast<Prepared *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // The pieces go by once.
        if (p->opened) {
            zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
        p->opened = true;
        return 0;
    case ZIP_SOURCE_READ: {
        auto *into = static_cast<char *>(data);
        zip_uint64_t done = 0;
        while (done < length) {
            // Also true on the very first read, when piece is empty and offset is 0, so the first
            // piece is fetched here too.
            if (p->offset == p->piece.size()) {
                p->offset = 0;
                if (!p->deflater->next(&p->piece)) {
                    p->piece.clear();
                    break;
                }
                continue;
            }
            // Copies what fits: with length 8192, done 8000 and 500 bytes left in the piece, n is
            // 192, and the other 308 wait for the next call.
            const auto n = std::min<zip_uint64_t>(length - done, zip_uint64_t(p->piece.size() - p->offset));
            std::memcpy(into + done, p->piece.constData() + p->offset, n);
            done += n;
            p->offset += qsizetype(n);
        }
        // Bytes already copied are handed over first; an error is reported only by a call that has
        // nothing to deliver. Without this check the 0 below would look like a normal end and a
        // cut entry would be accepted.
        if (done == 0 && !p->deflater->error().isEmpty()) {
            zip_error_set(&p->error, ZIP_ER_READ, EIO);
            return -1;
        }
        return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &p->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // The valid bits tell libzip which fields it may use, so a field set below without its bit
        // would be ignored.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = p->deflater->size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = p->mtime;
        // The checksum and the compressed size exist only after the last piece; announcing them
        // earlier would give libzip values that are not final.
        if (p->deflater->finished()) {
            st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            st->crc = p->deflater->crc();
            st->comp_size = p->deflater->compressedSize();
        }
        return sizeof(*st);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto *attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &p->error);
        if (!attributes)
            return -1;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                             ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->host_system = ZIP_OPSYS_UNIX;
        // Unix keeps the file mode in the upper 16 bits: mode 0100644 (0x81A4) becomes 0x81A40000.
        // SpecialKind reads it back the same way.
        attributes->external_file_attributes = p->mode << 16;
        attributes->general_purpose_bit_flags = 0x0002; // "maximum" deflate, as level 9 is marked
        // The mask names the bits decided here: bit 1 is set, bit 2 is cleared, and the other
        // flags stay with libzip.
        attributes->general_purpose_bit_mask = 0x0006;
        return 0;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&p->error, data, length);
    // The one place where the state is deleted once a source has been made from it.
    case ZIP_SOURCE_FREE: delete p; return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. Seeking is not offered, which fits data that can be read only
        // once.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default: zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The file, deflating on every core from here on, as a source for libzip;
// null with the reason when the file cannot be read.
zip_source_t *PreparedSource(zip_t *archive, const QString &filePath, const std::shared_ptr<FileDeflater> &deflater,
                             QString *error)
{
    struct stat info {};
    // stat follows symbolic links, so the entry gets the time and mode of the file a link points
    // to. errno is read at once, before another call can change it.
    if (::stat(QFile::encodeName(filePath).constData(), &info) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    auto prepared = std::make_unique<Prepared>();
    prepared->mtime = info.st_mtime;
    prepared->mode = zip_uint32_t(info.st_mode);
    if (!deflater->start(filePath, error))
        return nullptr;
    prepared->deflater = deflater;
    // libzip gets a bare pointer here. When no source comes back, prepared still owns the state
    // and frees it on return.
    zip_source_t *source = zip_source_function(archive, ServePrepared, prepared.get());
    if (source)
        prepared.release(); // freed by the source
    else
        *error = QString::fromLocal8Bit(zip_strerror(archive));
    return source;
}

} // namespace

ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName)
{
    return AddFileToZip(archivePath, filePath, entryName, DeflateOptions{});
}

// zip_file_add only registers the source; the data is read and written when CloseZip runs. A
// return before that discards the handle and leaves the archive on disk as it was.
ZipAddResult AddFileToZip(const QString &archivePath, const QString &filePath, const QString &entryName,
                          const DeflateOptions &options)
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
    // Takes the reason from the archive handle, so it must run while the handle is still owned;
    // CloseZip keeps it owned on failure for this purpose.
    const auto fail = [&archive](const char *what) {
        return ZipAddResult{0, QString::fromLatin1(what) + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(zip_strerror(archive.get()))};
    };
    // Empty files are stored, as libzip does; all others are deflated here
    // on every core and handed over as compressed data.
    const bool store = StoredUncompressed(entryName) || QFileInfo(filePath).size() == 0;
    // Declared after archive and therefore destroyed before it: an early return frees the source
    // first and then discards the archive.
    ZipSource source;
    std::shared_ptr<FileDeflater> deflater;
    if (store) {
        // Start 0 and length -1 mean the whole file.
        source.reset(zip_source_file_create(QFile::encodeName(filePath).constData(), 0, -1, nullptr));
    } else {
        QString error;
        deflater = std::make_shared<FileDeflater>(options);
        source.reset(PreparedSource(archive.get(), filePath, deflater, &error));
        if (!source)
            return {0, QStringLiteral("cannot read the file: ") + error};
    }
    if (!source)
        return fail("cannot read the file");
    const QByteArray name = entryName.toUtf8();
    // On failure the source remains ours and ZipSource frees it. Releasing it before the index is
    // checked would leak it, and not releasing it after success would free it twice.
    const zip_int64_t index =
        zip_file_add(archive.get(), name.constData(), source.get(), ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0)
        return fail("cannot add the file");
    source.release(); // the archive owns it now
    // Without this libzip would compress a stored file by its default method. A deflated entry
    // needs no such call, since its source already reports its method.
    if (store && zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0) != 0)
        return fail("cannot set the compression");
    // The entry is compressed and written here.
    if (!CloseZip(archive)) {
        // The deflater is asked first because a failed read of the file also makes the close fail,
        // and its text names the actual cause.
        if (deflater && !deflater->error().isEmpty())
            return {0, QStringLiteral("cannot read the file: ") + deflater->error()};
        return fail("cannot write the archive");
    }
    return {1, {}};
}

namespace {

constexpr zip_uint64_t BombFloor = 1024 * 1024; // small entries may compress well
constexpr zip_uint64_t BombRatio = 1000;

// The name an entry is written under: its last name component.
QString PlainName(const char *stored)
{
    QString name = QString::fromUtf8(stored);
    // Both separators count, whatever system made the archive: "docs\mail/a.txt" gives "a.txt".
    // With neither, both searches give -1 and the cut at 0 keeps the whole name.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    // Stays true for an empty name as well, so "docs/", "." and ".." all come back empty, which
    // the caller takes as unusable. The last two would otherwise name a directory.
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
    // Only Unix entries carry a file mode in these attributes; others are treated as ordinary
    // files.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return nullptr;
    // Example: 0xA1FF0000 shifted down is 0120777, and masked with S_IFMT it is 0120000, a link.
    switch ((attributes >> 16) & S_IFMT) {
    case S_IFLNK: return "a link";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFIFO: return "a pipe";
    case S_IFSOCK: return "a socket";
    default: return nullptr;
    }
}

// An archive inside the archive, by its name or its first bytes: it is not
// unpacked, and nothing of it may reach the BBS as text.
bool IsNestedArchive(zip_t *archive, zip_uint64_t index, const char *stored)
{
    // Kept apart from the list in StoredUncompressed: images are stored there without compression
    // but are no archives, so they must not appear here.
    static const char *const suffixes[] = {".zip", ".zoo", ".arc", ".lzh", ".arj", ".taz", ".tgz", ".lha",
                                           ".gz",  ".bz2", ".xz",  ".7z",  ".rar", ".tar", ".cab"};
    const QString name = QString::fromUtf8(stored);
    for (const char *suffix : suffixes)
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    const ZipEntryReader in(zip_fopen_index(archive, index, 0));
    if (!in)
        return false; // the entry cannot be read: unpacking reports it
    char head[6] = {};
    // The reader delivers unpacked data, so these are the first bytes of the content itself. A
    // short entry gives fewer bytes and a failed read none, and then a longer magic cannot match.
    const zip_int64_t n = zip_fread(in.get(), head, sizeof head);
    const QByteArray bytes(head, n > 0 ? qsizetype(n) : 0);
    static const char *const magics[] = {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08",  "\x1f\x8b", "7z\xbc\xaf",
                                         "Rar!",       "BZh",        "\xfd\x37zXZ", "\x60\xea"};
    for (const char *magic : magics)
        if (bytes.startsWith(magic))
            return true;
    return false;
}

// False when the entry could not be unpacked; *written tells whether the
// writing failed (disk, permission) rather than the archive.
bool WriteEntry(zip_t *archive, zip_uint64_t index, const QString &path, QString *error, bool *writeFailed)
{
    *writeFailed = false;
    const ZipEntryReader in(zip_fopen_index(archive, index, 0));
    if (!in) {
        *error = QString::fromLocal8Bit(zip_strerror(archive));
        return false;
    }
    QFile out(path);
    // An existing file of that name is emptied and replaced. If opening fails, the loop is skipped
    // and the check after it reports the reason.
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // One buffer serves the whole entry, so memory use does not grow with the entry's size.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (ok) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
        // The fault lies in the archive here, so *writeFailed stays false and the caller lists the
        // entry as skipped, not failed.
        if (n < 0) {
            *error = QString::fromLocal8Bit(zip_file_strerror(in.get()));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.write(buffer.constData(), n) != n) {
            *error = out.errorString();
            *writeFailed = true;
            ok = false;
        }
    }
    if (!out.isOpen()) {
        *error = out.errorString();
        *writeFailed = true;
    }
    // An entry that fails part way (a bad checksum, a cut archive) leaves no
    // partial file behind to be taken for the whole.
    if (!ok && out.isOpen())
        out.remove();
    return ok;
}

} // namespace

ZipExtractResult ExtractZip(const QString &archivePath, const QString &targetDir)
{
    ZipExtractResult result;
    int code = 0;
    // ZIP_CHECKCONS adds stricter consistency checks; an archive that does not pass them counts as
    // unreadable.
    const ZipHandle archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive)
        return result;
    result.readable = true;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    result.entries = int(count);

    // The unpacked sizes as the archive states them; nothing has been unpacked to disk at this
    // point. Entries without readable details add nothing.
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        total += st.size;
        // Dividing the size avoids an overflow that multiplying comp_size could cause. A size of
        // 5000000 from 4000 bytes is refused, since 5000 > 4000; from 5000 bytes it passes. The
        // nested archive test opens the entry, so it runs only while no reason to refuse has been
        // found.
        if (st.size > BombFloor && st.size / BombRatio > st.comp_size)
            result.refused = QStringLiteral("%1 expands %2 bytes to %3")
                                 .arg(QString::fromUtf8(st.name))
                                 .arg(st.comp_size)
                                 .arg(st.size);
        else if (result.refused.isEmpty() && st.name && IsNestedArchive(archive.get(), zip_uint64_t(i), st.name))
            result.refused = QStringLiteral("%1 is an archive inside the archive").arg(QString::fromUtf8(st.name));
    }
    // f_bavail counts the blocks open to ordinary users: 1000 blocks of 4096 bytes give 4096000,
    // so a total of 5000000 is refused. If statvfs itself fails, unpacking goes ahead and a full
    // disk shows up as failed entries.
    struct statvfs vfs {};
    if (result.refused.isEmpty() && ::statvfs(QFile::encodeName(targetDir).constData(), &vfs) == 0 &&
        total > zip_uint64_t(vfs.f_bavail) * vfs.f_frsize) {
        result.refused = QStringLiteral("its %1 bytes do not fit on the disk").arg(total);
        result.noSpace = true;
    }
    // The first pass ends here. Any new reason to refuse an archive has to be set above this line,
    // as files are written from here on.
    if (!result.refused.isEmpty())
        return result;

    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const char *stored = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        const QString shown = stored ? QString::fromUtf8(stored) : QString();
        if (shown.endsWith(QLatin1Char('/')))
            continue; // a folder: its files land in the target directly
        // The name came in a mail: one no disk takes (too long, a control
        // character) is made portable as a received file's name is, or the
        // archive would fail every session and jam the ones behind it.
        const QString name = stored ? PlainName(stored) : QString();
        // An empty name is kept empty, so the test below still sees that PlainName found nothing
        // usable.
        const QString written = name.isEmpty() ? name : SafeFileName(name);
        if (name.isEmpty()) {
            result.skipped.append(shown + QStringLiteral(": no usable file name"));
            continue;
        }
        if (const char *kind = SpecialKind(archive.get(), index)) {
            result.skipped.append(shown + QStringLiteral(": ") + QLatin1String(kind));
            continue;
        }
        QString error;
        bool writeFailed = false;
        // One bad entry does not stop the others: its reason goes into failed or skipped, under
        // the name stored in the archive, and the loop goes on.
        if (WriteEntry(archive.get(), index, targetDir + QStringLiteral("/") + written, &error, &writeFailed))
            result.extracted.append(written);
        else
            (writeFailed ? result.failed : result.skipped).append(shown + QStringLiteral(": ") + error);
    }
    return result;
}

} // namespace zorvik

namespace zorvik {

// Hashes the unpacked content, so the same file gives the same result however strongly it was
// compressed.
QByteArray ZipEntryFingerprint(const QString &archivePath, const QString &entryName)
{
    int code = 0;
    const ZipHandle archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive)
        return {};
    const zip_int64_t index = zip_name_locate(archive.get(), entryName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return {};
    const ZipEntryReader in(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!in)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
        // A read that breaks off gives no fingerprint at all, so part of an entry is never taken
        // for the whole.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), qsizetype(n)));
        size += n;
    }
    // An empty entry still gives "0:" and a hash, which keeps it apart from the empty result for
    // one that cannot be read.
    return QByteArray::number(size) + ':' + hash.result().toHex();
}

} // namespace zorvik
