/*
 * Formats log text for a stream and marks its lines with a priority when that stream is the
 * systemd journal. PrintLogText asks JournalWanted about the stream, has JournalLines build the
 * whole output, then writes and flushes it.
 */
#include "app/Journal.h"

#include <QList>
#include <QStringList>

#include <sys/stat.h>

namespace zorvik {

bool JournalStreamMatches(const QByteArray &journalStream, quint64 device, quint64 inode)
{
    const QList<QByteArray> parts = journalStream.trimmed().split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const quint64 wantedDevice = parts.at(0).toULongLong(&deviceOk);
    const quint64 wantedInode = parts.at(1).toULongLong(&inodeOk);
    // A part that is no number converts to 0, so the flags are needed to keep "x:0" from matching
    // device 0.
    return deviceOk && inodeOk && wantedDevice == device && wantedInode == inode;
}

bool JournalWanted(std::FILE *stream)
{
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    if (value.isEmpty())
        return false;
    struct stat st {};
    if (::fstat(::fileno(stream), &st) != 0)
        return false;
    return JournalStreamMatches(value, quint64(st.st_dev), quint64(st.st_ino));
}

int PriorityOf(const QString &message)
{
    // Tested first, so "WARNING: transfer failed" is a warning although it also contains "failed".
    if (message.startsWith(QStringLiteral("WARNING"), Qt::CaseInsensitive))
        return JournalWarning;
    for (const char *word : {"ERROR", "Exception", "Failed"})
        if (message.contains(QLatin1String(word), Qt::CaseInsensitive))
            return JournalError;
    return JournalInfo;
}

QByteArray JournalLines(const QString &text, int priority, bool journal)
{
    QByteArray out;
    const QByteArray prefix = journal ? "<" + QByteArray::number(priority) + ">" : QByteArray();
    // The journal reads the priority line by line, hence a prefix on each. A text that ends in a
    // newline gives one more, empty line.
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += prefix + line.toLocal8Bit() + '\n';
    return out;
}

void PrintLogText(std::FILE *stream, const QString &text, int priority)
{
    const QByteArray lines = JournalLines(text, priority, JournalWanted(stream));
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stream);
    std::fflush(stream);
}

} // namespace zorvik
