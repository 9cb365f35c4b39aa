#pragma once

#include <QString>

#include <cstdio>

namespace zorvik {

// syslog priorities as the journal reads them from a "<N>" line prefix.
enum JournalPriority : int { JournalError = 3, JournalWarning = 4, JournalInfo = 6 };

// True when standard output goes to the systemd journal (JOURNAL_STREAM set).
bool JournalWanted();

// The priority a log text stands for: its ERROR and WARNING words.
int PriorityOf(const QString &message);

// The text as lines for the stream: with the journal each line carries the
// "<N>" prefix, without it the text stands alone.
QByteArray JournalLines(const QString &text, int priority, bool journal);

// Writes JournalLines to the stream and flushes it.
void PrintLogText(std::FILE *stream, const QString &text, int priority);

} // namespace zorvik
