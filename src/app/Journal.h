#pragma once

#include <QString>

#include <cstdio>

namespace zorvik {

// syslog priorities as the journal reads them from a "<N>" line prefix.
enum JournalPriority : int { JournalError = 3, JournalWarning = 4, JournalInfo = 6 };

// True when the stream goes to the systemd journal: JOURNAL_STREAM names
// its device and inode ("DEV:INODE"), as systemd sets it for the service's
// standard output and error. A variable inherited by a program whose output
// goes elsewhere (a shell started from the unit, a pipe) does not count.
bool JournalWanted(std::FILE *stream = stdout);

// The same test for a "DEV:INODE" text and the stream's device and inode.
bool JournalStreamMatches(const QByteArray &journalStream, quint64 device, quint64 inode);

// The priority a log text stands for: its ERROR and WARNING words.
int PriorityOf(const QString &message);

// The text as lines for the stream: with the journal each line carries the
// "<N>" prefix, without it the text stands alone.
QByteArray JournalLines(const QString &text, int priority, bool journal);

// Writes JournalLines (prefixed when that stream is the journal) and flushes it.
void PrintLogText(std::FILE *stream, const QString &text, int priority);

} // namespace zorvik
