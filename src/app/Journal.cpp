#include "app/Journal.h"

#include <QStringList>

namespace zorvik {

bool JournalWanted()
{
    return !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
}

int PriorityOf(const QString &message)
{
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
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += prefix + line.toLocal8Bit() + '\n';
    return out;
}

void PrintLogText(std::FILE *stream, const QString &text, int priority)
{
    const QByteArray lines = JournalLines(text, priority, JournalWanted());
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stream);
    std::fflush(stream);
}

} // namespace zorvik
