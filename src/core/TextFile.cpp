/*
 * Reads and writes Latin-1 text files as lists of lines, and turns single lines into checked
 * numbers. Files are handled as one whole buffer: reading splits it at line ends, and both ways of
 * writing build it with Encode. WriteTextLines and AppendTextLines change the file in place
 * through Write, while ReplaceTextLines goes through a QSaveFile. A missing line becomes empty
 * text in LineAt, which ParseWholeNumber then rejects with the file name and line number.
 */
#include "core/TextFile.h"

#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zorvik {

namespace {

// Characters outside Latin-1 do not survive this. An empty list gives no bytes, and a line that
// itself holds a CR or LF reads back as several lines.
QByteArray Encode(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes.append(line.toLatin1());
        bytes.append("\r\n", 2);
    }
    return bytes;
}

// A read-only file is not overwritten, whoever runs the program.
void RefuseReadOnly(const QString &path)
{
    if (QFileInfo(path).isFile() && !FileReadable(path))
        ThrowFileError(QStringLiteral("Cannot write"), path, QStringLiteral("the file is read-only"));
}

void Write(const QString &path, const QStringList &lines, QIODevice::OpenMode mode)
{
    RefuseReadOnly(path);
    QFile file(path);
    if (!file.open(mode))
        ThrowFileError(QStringLiteral("Cannot write"), path, file.errorString());
    const QByteArray bytes = Encode(lines);
    // The flush makes a full disk show up here as an error; close() below reports nothing to the
    // caller.
    if (file.write(bytes) != bytes.size() || !file.flush())
        ThrowFileError(QStringLiteral("Cannot write"), path, file.errorString());
    file.close();
}

} // namespace

QStringList ReadTextLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this check a partly read file
    // would pass as a complete one.
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("Cannot read"), path, file.errorString());

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(QString::fromLatin1(bytes.constData() + start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line. For "a\r\nb"
        // the CR at 1 ends "a", i moves to 2 and the next line starts at 3.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line without a line end; a file that ends in CR LF gets no extra empty line.
    if (start < bytes.size())
        lines.append(QString::fromLatin1(bytes.constData() + start, bytes.size() - start));
    return lines;
}

void WriteTextLines(const QString &path, const QStringList &lines)
{
    Write(path, lines, QIODevice::WriteOnly | QIODevice::Truncate);
}

void ReplaceTextLines(const QString &path, const QStringList &lines)
{
    RefuseReadOnly(path);
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        ThrowFileError(QStringLiteral("Cannot write"), path, out.errorString());
    const QByteArray bytes = Encode(lines);
    // Until commit() succeeds the old file stays in place, unless the direct-write fallback is in
    // use.
    if (out.write(bytes) != bytes.size() || !out.commit())
        ThrowFileError(QStringLiteral("Cannot write"), path, out.errorString());
    // The rename is a change to the directory, so the directory is synced as well.
    SyncDirectory(QFileInfo(path).absolutePath());
}

void AppendTextLines(const QString &path, const QStringList &lines, bool createAnew)
{
    Write(path, lines,
          createAnew ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append);
}

QString LineAt(const QStringList &lines, int index)
{
    return index >= 0 && index < lines.size() ? lines.at(index) : QString();
}

int ParseWholeNumber(const QString &text, const QString &fileName, int lineNumber)
{
    bool ok = false;
    // Empty text, "12.5" and values beyond the range of int all clear ok.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw ZorvikError(
            Failure::settings(fileName, lineNumber, QStringLiteral("expected a whole number, found \"%1\"").arg(text)));
    return value;
}

quint16 ParsePort(const QString &text, const QString &what)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // The upper limit must be checked before the cast: 65536 parses as a uint but would wrap to
    // port 0.
    if (!ok || port == 0 || port > 65535)
        throw ZorvikError(QStringLiteral("\"%1\" is not a valid %2 port number").arg(text, what),
                          FailureKind::Settings);
    return quint16(port);
}

} // namespace zorvik
