/*
 * Replaces a single line of a settings file byte for byte and uses this to store the password on
 * its line of zorvik.cfg in protected form. ProtectClearPassword finds a password in the clear and
 * hands it to WriteProtectedPassword, which rebuilds the file with ReplaceLine and swaps it in.
 */
#include "config/PasswordLine.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/StationCore.h"
#include "core/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("zorvik.cfg");
constexpr int PasswordLineIndex = 9;

// A missing file gives no bytes, and a password written then yields nine empty lines followed by
// its own.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return file.readAll();
}

// Makes the rename last through a power loss; a directory that cannot be opened is passed over, as
// the new file is already in place.
void SyncDirectory(const QString &directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QByteArray ReplaceLine(const QByteArray &file, int index, const QByteArray &line)
{
    qsizetype start = 0;
    int current = 0;
    for (qsizetype i = 0; i < file.size() && current < index; ++i) {
        const char c = file.at(i);
        if (c != '\r' && c != '\n')
            continue;
        // Steps onto the LF so that CR LF ends one line, not two.
        if (c == '\r' && i + 1 < file.size() && file.at(i + 1) == '\n')
            ++i;
        start = i + 1;
        ++current;
    }
    if (current < index) {
        // The file ends before the line: an unterminated last line is ended
        // as the reader already took it, then empty lines follow.
        QByteArray out = file;
        // For "a\nb" and index 3, ending "b" makes current 2, one empty line makes it 3, and the
        // new line follows.
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r')) {
            out += "\r\n";
            ++current;
        }
        for (; current < index; ++current)
            out += "\r\n";
        return out + line + "\r\n";
    }
    const QByteArray out = file.left(start);
    qsizetype end = start;
    while (end < file.size() && file.at(end) != '\r' && file.at(end) != '\n')
        ++end;
    // No old line is here whose ending could be kept, as with "a\n" and index 1, so one is added.
    if (start == file.size())
        return out + line + "\r\n";
    // The rest begins with the replaced line's own ending, which is thereby kept.
    return out + line + file.mid(end);
}

void WriteProtectedPassword(StationCore &station, const QString &password)
{
    const QString path = station.inAppDir(FileName);
    const QByteArray bytes = ReadBytes(path);
    // An empty password clears the line instead of storing a protected empty text.
    const QByteArray line = password.isEmpty() ? QByteArray() : station.secrets.protect(password).toLatin1();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        ThrowFileError(QStringLiteral("Cannot write"), out);
    out.write(ReplaceLine(bytes, PasswordLineIndex, line));
    if (!out.commit())
        ThrowFileError(QStringLiteral("Cannot write"), path, out.errorString());
    SyncDirectory(QFileInfo(path).absolutePath());
}

bool ProtectClearPassword(StationCore &station)
{
    const QString path = station.inAppDir(FileName);
    if (!FileReadable(path))
        return false;
    const QString line = LineAt(ReadTextLines(path), PasswordLineIndex);
    // Without the isProtected test each call would wrap the protected form once more.
    if (line.isEmpty() || station.secrets.isProtected(line))
        return false;
    WriteProtectedPassword(station, line);
    WriteLog(station,
             QStringLiteral("The password on line 10 of zorvik.cfg was in the clear; it is stored protected now."));
    return true;
}

} // namespace zorvik
