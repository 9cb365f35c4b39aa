#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>

namespace zorvik {

class StationCore;

// True when the file holds a line beginning with "/EX" (upper case), the line
// that ends every message in the BBS's export and import files. Logs
// "Checking for Exportfile: " and, without a match, "Not an exportfile : ".
bool IsExportFile(StationCore &station, const QString &path);
// The same for a file opened for reading, which is left at its start again.
bool IsExportFile(StationCore &station, QFile &file);
// The same for the whole text of the file at path, already read.
bool IsExportFile(StationCore &station, const QString &path, QByteArrayView text);

// Why a file is not text in the BBS's own format, or empty when it is: no
// NUL bytes, the first line that is neither blank nor a "#" comment is a
// message's command line ("S" and the message type), and a "/EX" line ends
// a message. Only such files go into MAIL.IN.
QString BbsTextProblem(const QString &path);
// The same for a file opened for reading, which is left at its start again.
QString BbsTextProblem(QFile &file);
// The same for a file's whole text, already read.
QString BbsTextProblem(QByteArrayView text);

// True for a line the BBS takes as the end of a message: "/EX" at its first
// position in any letter case.
bool EndsBbsMessage(const QByteArray &line);

// Reads a file by the BBS import file's line rules: a line ends at CR, CR LF
// is one ending, a lone LF stays inside the line, code 26 ends the file.
// Streams through a fixed buffer, so files of any size are read in little memory.
class ImportLineReader {
public:
    explicit ImportLineReader(const QString &path);
    // Raises a ZorvikError naming the file when it cannot be opened.
    void open();
    // The next line without its ending; false at the end of the file.
    bool next(QByteArray &line);

private:
    bool fill();

    QFile file_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    bool ended_ = false;
    bool skipLf_ = false;
};

// Appends a whole file to an open output, line by line, each line ended by
// CR LF. The filter may change a line before it is written.
void CopyImportLines(const QString &source, QFile &out, const std::function<void(QByteArray &)> &filter = {});

// The same from a file opened for reading, from where it stands, unfiltered.
void CopyImportLines(QFile &source, QFile &out);
// The same from a file's whole text, already read.
void CopyImportLines(QByteArrayView text, QFile &out);

// Writes bytes to an open file or raises an error naming it.
void WriteBytes(QFile &out, const QByteArray &bytes);

} // namespace zorvik
