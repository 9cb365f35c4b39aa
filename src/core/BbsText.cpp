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

// The same for text in memory: "/EX" where a line starts (at the start or
// after a CR or LF).
bool HoldsExportEnd(QByteArrayView text)
{
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    for (const char *p = begin; end - p >= 3;) {
        const char *at = static_cast<const char *>(::memmem(p, size_t(end - p), "/EX", 3));
        if (!at)
            return false;
        if (at == begin || at[-1] == '\r' || at[-1] == '\n')
            return true;
        p = at + 1;
    }
    return false;
}

} // namespace

bool IsExportFile(StationCore &station, const QString &path, QByteArrayView text)
{
    const QString shown = QDir::toNativeSeparators(path);
    WriteLog(station, QStringLiteral("Checking for Exportfile: ") + shown);
    const bool found = HoldsExportEnd(text);
    if (!found)
        WriteLog(station, QStringLiteral("Not an exportfile : ") + shown);
    return found;
}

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

// Judges a text chunk by chunk as it is read (BbsTextProblem). Once the
// first message's command line and an "/EX" line have been seen, no line
// can change the verdict any more: the rest is only searched for NUL bytes.
class BbsTextScan {
public:
    // The problem found in this chunk (the chunks follow each other); empty when none.
    QString feed(const char *p, qsizetype size)
    {
        if (std::memchr(p, 0, size_t(size)))
            return QStringLiteral("it holds NUL bytes");
        const char *const end = p + size;
        ends_.reset(end);
        while (p < end && !settled()) {
            if (*p == '\r' || *p == '\n') {
                if (!judged_ && !judge())
                    return NotBbs();
                started_ = 0;
                judged_ = false;
                ++p;
            } else if (!judged_) {
                start_[started_++] = *p++;
                if (started_ == 3 && !judge())
                    return NotBbs();
            } else {
                p = ends_.next(p); // the rest of a line that has been judged
            }
        }
        return {};
    }
    // The verdict once every chunk has been fed.
    QString finish()
    {
        if (!settled() && !judged_ && !judge())
            return NotBbs();
        if (!commandSeen_)
            return QStringLiteral("it holds no BBS message");
        if (!endSeen_)
            return QStringLiteral("no /EX line ends its message");
        return {};
    }

private:
    static QString NotBbs() { return QStringLiteral("its first line is no BBS message command"); }
    bool settled() const { return commandSeen_ && endSeen_; }
    // False when the line rules out BBS text.
    bool judge()
    {
        judged_ = true;
        if (started_ == 0)
            return true;
        if (!commandSeen_) {
            const char first = start_[0];
            if (first == '#' || first == ' ' || first == '\t')
                return true; // a comment or blank line before the first message
            if (started_ < 2 || first != 'S' || !std::isalpha(static_cast<unsigned char>(start_[1])))
                return false;
            commandSeen_ = true;
        }
        endSeen_ = endSeen_ || (started_ == 3 && std::memcmp(start_, "/EX", 3) == 0);
        return true;
    }

    bool commandSeen_ = false;
    bool endSeen_ = false;
    bool judged_ = false; // the current line's start has been looked at
    char start_[3] = {};  // its first three bytes
    qsizetype started_ = 0;
    LineEnds ends_;
};

QString ScanBbsText(QFile &file)
{
    BbsTextScan scan;
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), ChunkSize);
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read"), file);
        if (got == 0)
            break;
        const QString problem = scan.feed(chunk.constData(), qsizetype(got));
        if (!problem.isEmpty())
            return problem;
    }
    return scan.finish();
}

} // namespace

QString BbsTextProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return ScanBbsText(file);
}

QString BbsTextProblem(QFile &file)
{
    const QString problem = ScanBbsText(file);
    if (!file.seek(0))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    return problem;
}

QString BbsTextProblem(QByteArrayView text)
{
    // In the chunks a file is read in, so a text gets the verdict its file would.
    BbsTextScan scan;
    for (qsizetype at = 0; at < text.size(); at += ChunkSize) {
        const QString problem = scan.feed(text.data() + at, std::min(ChunkSize, text.size() - at));
        if (!problem.isEmpty())
            return problem;
    }
    return scan.finish();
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
// lines between two such places go out in one write. Fed the text's
// buffers in order.
class ImportCopy {
public:
    explicit ImportCopy(QFile &out) : out_(out) {}
    // more: buffers follow this one (a CR at its end may be half of a CR LF).
    // False once code 26 has ended the text.
    bool feed(const char *data, qsizetype size, bool more)
    {
        qsizetype i = 0;
        bool closedCr = false; // this buffer began by ending the CR of the last one
        if (pendingCr_ && size > 0) {
            if (data[0] == '\n')
                i = 1; // the LF of a CR LF split between two reads
            else
                WriteBytes(out_, QByteArrayLiteral("\n"));
            pendingCr_ = false;
            closedCr = true;
            lineOpen_ = false;
        }
        bool ended = false;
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
            if (at + 1 == size && more) {
                pendingCr_ = true; // decided by the next read
                break;
            }
            WriteBytes(out_, QByteArray::fromRawData(data + run, at + 1 - run));
            WriteBytes(out_, QByteArrayLiteral("\n"));
            run = i = at + 1;
        }
        WriteBytes(out_, QByteArray::fromRawData(data + run, size - run));
        if (size > 0 && !pendingCr_) {
            const char last = data[size - 1];
            const bool crBefore = size >= 2 ? data[size - 2] == '\r' : closedCr;
            // A CR at the end has had its LF added above.
            lineOpen_ = !(last == '\r' || (last == '\n' && crBefore));
        }
        return !ended;
    }
    void finish()
    {
        if (pendingCr_)
            WriteBytes(out_, QByteArrayLiteral("\n"));
        else if (lineOpen_)
            WriteBytes(out_, QByteArrayLiteral("\r\n"));
    }

private:
    QFile &out_;
    bool pendingCr_ = false; // the last byte written was a CR; an LF may follow in the next read
    bool lineOpen_ = false;  // bytes written since the last line ending
};

void CopyUnfiltered(QFile &in, QFile &out)
{
    ImportCopy copy(out);
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), ChunkSize);
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read"), in);
        if (got == 0 || !copy.feed(chunk.constData(), qsizetype(got), !in.atEnd()))
            break;
    }
    copy.finish();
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

void CopyImportLines(QByteArrayView text, QFile &out)
{
    ImportCopy copy(out);
    copy.feed(text.data(), text.size(), false);
    copy.finish();
}

} // namespace zorvik
