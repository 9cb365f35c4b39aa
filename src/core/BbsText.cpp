#include "core/BbsText.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/LineScan.h"
#include "core/StationCore.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zorvik {

namespace {

constexpr qsizetype ChunkSize = 256 * 1024;
// The first message of an export file ends within the first few kilobytes.
constexpr qsizetype ScanChunk = 16 * 1024;
constexpr char EndOfFile = 26;

} // namespace

bool EndsBbsMessage(const QByteArray &line)
{
    return line.size() >= 3 && line.at(0) == '/' && (line.at(1) == 'E' || line.at(1) == 'e') &&
           (line.at(2) == 'X' || line.at(2) == 'x');
}

namespace {

// True when a line of the file, read from where it stands, begins with "/EX".
bool HoldsExportEnd(QFile &file)
{
    // A line starts at the beginning of the file and after every CR or LF;
    // column counts the characters of "/EX" matched at its start (3 = found,
    // 4 = this line cannot match any more).
    static const char marker[] = "/EX";
    int column = 0;
    bool found = false;
    while (!found) {
        const QByteArray chunk = file.read(ScanChunk);
        if (chunk.isEmpty())
            break;
        for (const char c : chunk) {
            if (c == '\r' || c == '\n') {
                column = 0;
            } else if (column < 3) {
                column = c == marker[column] ? column + 1 : 4;
                if (column == 3) {
                    found = true;
                    break;
                }
            }
        }
    }
    if (file.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return found;
}

} // namespace

bool IsExportFile(StationCore &station, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    WriteLog(station, QStringLiteral("Checking for Exportfile: ") + shown);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    const bool found = HoldsExportEnd(file);
    if (!found)
        WriteLog(station, QStringLiteral("Not an exportfile : ") + shown);
    return found;
}

bool IsExportFile(StationCore &station, QFile &file)
{
    const QString shown = QDir::toNativeSeparators(file.fileName());
    WriteLog(station, QStringLiteral("Checking for Exportfile: ") + shown);
    const bool found = HoldsExportEnd(file);
    if (!file.seek(0))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    if (!found)
        WriteLog(station, QStringLiteral("Not an exportfile : ") + shown);
    return found;
}

namespace {

// The first CR or LF at or after p, or end; the positions found last time are
// kept, so text that holds only one of the two is not searched to its end
// for the other at every line.
class LineEnds {
public:
    void reset(const char *end)
    {
        cr_ = lf_ = nullptr;
        end_ = end;
    }
    const char *next(const char *p)
    {
        if (cr_ < p)
            cr_ = Find(p, '\r', end_);
        if (lf_ < p)
            lf_ = Find(p, '\n', end_);
        return std::min(cr_, lf_);
    }

private:
    static const char *Find(const char *p, char c, const char *end)
    {
        const void *found = std::memchr(p, c, size_t(end - p));
        return found ? static_cast<const char *>(found) : end;
    }
    const char *cr_ = nullptr;
    const char *lf_ = nullptr;
    const char *end_ = nullptr;
};

} // namespace

namespace {
QString ScanBbsText(QFile &file);
} // namespace

QString BbsTextProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return ScanBbsText(file);
}

namespace {

QString ScanBbsText(QFile &file)
{
    bool commandSeen = false;
    bool endSeen = false;
    bool judged = false; // the current line's start has been looked at
    char start[3];       // its first three bytes
    qsizetype started = 0;
    // False when the line rules out BBS text.
    const auto judge = [&] {
        judged = true;
        if (started == 0)
            return true;
        if (!commandSeen) {
            const char first = start[0];
            if (first == '#' || first == ' ' || first == '\t')
                return true; // a comment or blank line before the first message
            if (started < 2 || first != 'S' || !std::isalpha(static_cast<unsigned char>(start[1])))
                return false;
            commandSeen = true;
        }
        endSeen = endSeen || (started == 3 && std::memcmp(start, "/EX", 3) == 0);
        return true;
    };
    const QString notBbs = QStringLiteral("its first line is no BBS message command");
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    LineEnds ends;
    for (;;) {
        const qint64 got = file.read(chunk.data(), ChunkSize);
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read"), file);
        if (got == 0)
            break;
        const char *p = chunk.constData();
        const char *end = p + got;
        if (std::memchr(p, 0, size_t(got)))
            return QStringLiteral("it holds NUL bytes");
        ends.reset(end);
        while (p < end) {
            if (*p == '\r' || *p == '\n') {
                if (!judged && !judge())
                    return notBbs;
                started = 0;
                judged = false;
                ++p;
            } else if (!judged) {
                start[started++] = *p++;
                if (started == 3 && !judge())
                    return notBbs;
            } else {
                p = ends.next(p); // the rest of a line that has been judged
            }
        }
    }
    if (!judged && !judge())
        return notBbs;
    if (!commandSeen)
        return QStringLiteral("it holds no BBS message");
    if (!endSeen)
        return QStringLiteral("no /EX line ends its message");
    return {};
}

} // namespace

QString BbsTextProblem(QFile &file)
{
    const QString problem = ScanBbsText(file);
    if (!file.seek(0))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return problem;
}

ImportLineReader::ImportLineReader(const QString &path) : file_(path) {}

void ImportLineReader::open()
{
    if (!file_.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file_);
}

bool ImportLineReader::fill()
{
    if (ended_)
        return false;
    buffer_ = file_.read(ChunkSize);
    position_ = 0;
    if (file_.error() != QFileDevice::NoError)
        ThrowFileError(QStringLiteral("Cannot read"), file_);
    if (buffer_.isEmpty()) {
        ended_ = true;
        return false;
    }
    return true;
}

bool ImportLineReader::next(QByteArray &line)
{
    line.clear();
    bool any = false;
    for (;;) {
        if (position_ >= buffer_.size() && !fill())
            return any;
        if (skipLf_) {
            skipLf_ = false;
            if (buffer_.at(position_) == '\n') {
                ++position_;
                continue;
            }
        }
        const char *begin = buffer_.constData() + position_;
        const char *end = buffer_.constData() + buffer_.size();
        const char *stop = begin;
        while (stop < end && *stop != '\r' && *stop != EndOfFile)
            ++stop;
        line.append(begin, stop - begin);
        position_ += stop - begin;
        if (stop == end) {
            any = any || stop != begin;
            continue;
        }
        ++position_;
        if (*stop == EndOfFile) {
            ended_ = true;
            buffer_.clear();
            position_ = 0;
            return any || !line.isEmpty();
        }
        skipLf_ = true; // CR LF is one ending
        return true;
    }
}

void WriteBytes(QFile &out, const QByteArray &bytes)
{
    if (out.write(bytes) != bytes.size())
        ThrowFileError(QStringLiteral("Cannot write"), out);
}

namespace {

// The same copy without a filter, on whole buffers: bytes go out as they
// stand except where the line rules change them (a CR without LF gains one,
// code 26 ends the file, an unended last line gains CR LF). Runs of right
// lines between two such places go out in one write.
void CopyUnfiltered(QFile &in, QFile &out)
{
    bool pendingCr = false; // the last byte written was a CR; an LF may follow in the next read
    bool lineOpen = false;  // bytes written since the last line ending
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    bool ended = false;
    while (!ended) {
        const qint64 got = in.read(chunk.data(), ChunkSize);
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read"), in);
        if (got == 0)
            break;
        const char *data = chunk.constData();
        qsizetype size = qsizetype(got);
        qsizetype i = 0;
        bool closedCr = false; // this read began by ending the CR of the last one
        if (pendingCr) {
            if (data[0] == '\n')
                i = 1; // the LF of a CR LF split between two reads
            else
                WriteBytes(out, QByteArrayLiteral("\n"));
            pendingCr = false;
            closedCr = true;
            lineOpen = false;
        }
        qsizetype run = 0;
        while (i < size) {
            const qsizetype at = i + FindImportFix(data + i, size - i);
            if (at == size)
                break;
            if (data[at] == EndOfFile) {
                size = at;
                ended = true;
                break;
            }
            if (at + 1 == size && !in.atEnd()) {
                pendingCr = true; // decided by the next read
                break;
            }
            WriteBytes(out, QByteArray::fromRawData(data + run, at + 1 - run));
            WriteBytes(out, QByteArrayLiteral("\n"));
            run = i = at + 1;
        }
        WriteBytes(out, QByteArray::fromRawData(data + run, size - run));
        if (size > 0 && !pendingCr) {
            const char last = data[size - 1];
            const bool crBefore = size >= 2 ? data[size - 2] == '\r' : closedCr;
            // A CR at the end has had its LF added above.
            lineOpen = !(last == '\r' || (last == '\n' && crBefore));
        }
    }
    if (pendingCr)
        WriteBytes(out, QByteArrayLiteral("\n"));
    else if (lineOpen)
        WriteBytes(out, QByteArrayLiteral("\r\n"));
}

} // namespace

void CopyImportLines(const QString &source, QFile &out, const std::function<void(QByteArray &)> &filter)
{
    if (!filter) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            ThrowFileError(QStringLiteral("Cannot read"), in);
        CopyUnfiltered(in, out);
        return;
    }
    ImportLineReader reader(source);
    reader.open();
    QByteArray line;
    QByteArray pending;
    pending.reserve(ChunkSize + 4096);
    while (reader.next(line)) {
        if (filter)
            filter(line);
        pending.append(line);
        pending.append("\r\n", 2);
        if (pending.size() >= ChunkSize) {
            WriteBytes(out, pending);
            pending.clear();
        }
    }
    WriteBytes(out, pending);
}

void CopyImportLines(QFile &source, QFile &out)
{
    CopyUnfiltered(source, out);
}

} // namespace zorvik
