#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

// Settings and logs are 8-bit text (Latin-1), one value per line, CR LF.
// Every failure raises a ZorvikError that names the file and the reason.

// All lines of a text file. A line ends at CR LF, LF or a lone CR.
QStringList ReadTextLines(const QString &path);

// Creates the file afresh and writes the lines, each ended by CR LF.
void WriteTextLines(const QString &path, const QStringList &lines);

// Replaces the file with the lines, each ended by CR LF, durably: a
// temporary beside it is written, synced and renamed into place, so a crash
// or a full disk leaves the old file or the whole new one; the file keeps its
// permissions. Where no temporary can be made beside it (a directory the
// program may not write), the file is written in place as WriteTextLines does.
void ReplaceTextLines(const QString &path, const QStringList &lines);

// Appends the lines; with createAnew the file is emptied first.
void AppendTextLines(const QString &path, const QStringList &lines, bool createAnew);

// The line at a zero-based index, or the empty text past the end, as a text
// file reader gives it.
QString LineAt(const QStringList &lines, int index);

// A whole number from a settings line; raises an error naming the file and
// line number (one-based) when the text is not one.
int ParseWholeNumber(const QString &text, const QString &fileName, int lineNumber);

// A TCP port number from a settings value; raises an error naming what the
// port is for when the text is not one.
quint16 ParsePort(const QString &text, const QString &what);

} // namespace zorvik
