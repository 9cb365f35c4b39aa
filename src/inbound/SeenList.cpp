#include "inbound/SeenList.h"

#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/StationCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace zorvik {

namespace {

// Keys and file names travel percent-encoded, so a line is always "TAG KEY ...".
QByteArray Encode(const QByteArray &text)
{
    return text.toPercentEncoding("<>@$!:/.+=-_~");
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray Decode(QByteArrayView text)
{
    // Nearly every key holds only "%20" and no other escape; anything
    // unusual (a '%' not followed by two hex digits) is read as
    // QByteArray::fromPercentEncoding reads it.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *to++ = text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0)
            return QByteArray::fromPercentEncoding(text.toByteArray());
        *to++ = char(high * 16 + low);
        i += 2;
    }
    out.truncate(to - out.constData());
    return out;
}

} // namespace

QString SeenListPath(const StationCore &station)
{
    return station.inAppDir(QStringLiteral("seen.list"));
}

SeenList::SeenList(const QString &path) : path_(path)
{
    load();
}

void SeenList::load()
{
    QFile in(path_);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray text = in.readAll();
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    entries_.reserve(text.count('\n'));
    // Only lines that end are read: what follows the last line end is empty,
    // or a line a kill cut short.
    for (const char *line = begin; line < end;) {
        const char *const stop = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        if (!stop)
            break;
        readLine(QByteArray::fromRawData(line, stop - line));
        line = stop + 1;
    }
}

void SeenList::readLine(const QByteArray &line)
{
    // "D KEY", "N KEY" and "S KEY REASON" make nearly all of a long list:
    // their key is read where it stands.
    if (line.size() >= 2 && line.at(1) == ' ' && (line.at(0) == 'D' || line.at(0) == 'N' || line.at(0) == 'S')) {
        const qsizetype space = line.indexOf(' ', 2);
        const QByteArray key = Decode(QByteArrayView(line).sliced(2, (space < 0 ? line.size() : space) - 2));
        if (line.at(0) == 'D') {
            entries_.insert(key, State::Delivered);
            removePending(key); // as delivered() does
        } else {
            entries_.insert(key, line.at(0) == 'N' ? State::NotOurs : State::SetAside);
        }
        return;
    }
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 3)
        return;
    const QByteArray key = Decode(words.at(1));
    if (words.at(0) == "F") {
        failures_.insert(key, words.at(2).toInt());
    } else if (words.at(0) == "P") {
        Pending pending{key, words.at(2).toLongLong(), {}};
        for (qsizetype i = 3; i < words.size(); ++i)
            pending.files.append(QString::fromUtf8(Decode(words.at(i))));
        removePending(key);
        pending_.append(pending);
    }
}

QByteArray SeenList::Tagged(char tag, const QByteArray &text)
{
    QByteArray key(text.size() + 2, Qt::Uninitialized);
    key[0] = tag;
    key[1] = ' ';
    std::memcpy(key.data() + 2, text.constData(), size_t(text.size()));
    return key;
}

QByteArray SeenList::PendingLine(const Pending &pending)
{
    QByteArray line = "P " + Encode(pending.key) + ' ' + QByteArray::number(pending.totalSize);
    for (const QString &file : pending.files)
        line += ' ' + Encode(file.toUtf8());
    return line + '\n';
}

void SeenList::removePending(const QByteArray &key)
{
    pending_.removeIf([&key](const Pending &pending) { return pending.key == key; });
}

void SeenList::save()
{
    QList<QByteArray> keys = entries_.keys();
    std::sort(keys.begin(), keys.end());
    QByteArray text;
    static const char *const Tags[] = {"", "D ", "N ", "S "};
    for (const QByteArray &key : keys)
        text += Tags[int(entries_.value(key))] + Encode(key) + '\n';
    QList<QByteArray> failed = failures_.keys();
    std::sort(failed.begin(), failed.end());
    for (const QByteArray &key : failed)
        if (!entries_.contains(key))
            text += "F " + Encode(key) + ' ' + QByteArray::number(failures_.value(key)) + '\n';
    for (const Pending &pending : pending_)
        text += PendingLine(pending);
    DurableFile out(path_);
    out.open();
    out.write(text);
    out.commit();
    written_ = true;
    changed_ = false;
}

void SeenList::saveIfChanged()
{
    if (changed_)
        save();
}

void SeenList::append(const QByteArray &lines)
{
    if (!written_) {
        save();
        return;
    }
    QFile out(path_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append) || out.write(lines) != lines.size() || !out.flush())
        ThrowFileError(QStringLiteral("Cannot write"), out);
    if (::fdatasync(out.handle()) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), path_, QString::fromLocal8Bit(std::strerror(errno)));
    out.close();
    changed_ = true; // the next save folds the appended records into the list
}

SeenList::State SeenList::state(const QByteArray &key) const
{
    return entries_.value(key, State::Unknown);
}

void SeenList::markNotOurs(const QByteArray &key)
{
    if (!key.isEmpty() && state(key) == State::Unknown) {
        entries_.insert(key, State::NotOurs);
        changed_ = true;
    }
}

void SeenList::begin(const QByteArray &key, qint64 totalSize, const QStringList &files)
{
    begin(QList<Pending>{{key, totalSize, files}});
}

void SeenList::begin(const QList<Pending> &messages)
{
    QByteArray lines;
    for (const Pending &pending : messages) {
        removePending(pending.key);
        pending_.append(pending);
        lines += PendingLine(pending);
    }
    append(lines);
}

void SeenList::delivered(const QByteArray &key)
{
    delivered(QList<QByteArray>{key});
}

void SeenList::delivered(const QList<QByteArray> &keys)
{
    // Known as delivered only once that is durable: what the list says
    // delivered may leave the server.
    if (!written_)
        save();
    QByteArray lines;
    for (const QByteArray &key : keys)
        lines += "D " + Encode(key) + '\n';
    append(lines);
    for (const QByteArray &key : keys) {
        entries_.insert(key, State::Delivered);
        failures_.remove(key);
        removePending(key);
    }
}

void SeenList::setAside(const QByteArray &key, const QString &reason)
{
    entries_.insert(key, State::SetAside);
    failures_.remove(key);
    append("S " + Encode(key) + ' ' + Encode(reason.toUtf8()) + '\n');
}

int SeenList::noteFetchFailure(const QByteArray &key)
{
    const int count = failures_.value(key) + 1;
    failures_.insert(key, count);
    append("F " + Encode(key) + ' ' + QByteArray::number(count) + '\n');
    return count;
}

void SeenList::prune(const QSet<QByteArray> &onServer, qsizetype known)
{
    for (auto it = failures_.begin(); it != failures_.end();) {
        if (onServer.contains(it.key())) {
            ++it;
        } else {
            it = failures_.erase(it);
            changed_ = true;
        }
    }
    if (known == entries_.size())
        return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (onServer.contains(it.key())) {
            ++it;
        } else {
            it = entries_.erase(it);
            changed_ = true;
        }
    }
}

bool SeenList::RollBackPending(StationCore &s, const QString &path)
{
    SeenList list(path);
    return list.rollBack(s);
}

bool SeenList::rollBack(StationCore &s)
{
    if (pending_.isEmpty())
        return false;
    const QString first = QString::fromLatin1(pending_.first().key);
    if (pending_.size() == 1)
        WriteLog(s, QStringLiteral("Recovery: removing the files of a message an interrupted session had not finished "
                                   "(%1); it stays on the server")
                        .arg(first));
    else
        WriteLog(s, QStringLiteral("Recovery: removing the files of %1 messages an interrupted session had not "
                                   "finished (%2 and the ones after it); they stay on the server")
                        .arg(pending_.size())
                        .arg(first));
    // Their records were appended in their order: the first one's begins
    // where totalmes.mes ended before any of them.
    qint64 before = pending_.first().totalSize;
    QStringList folders;
    for (const Pending &pending : std::as_const(pending_)) {
        before = std::min(before, pending.totalSize);
        for (const QString &file : pending.files) {
            QFile::remove(file);
            QFile::remove(TemporaryNameFor(file));
            if (!folders.contains(QFileInfo(file).path()))
                folders.append(QFileInfo(file).path());
        }
    }
    const QString total = s.inAppDir(QStringLiteral("mes/totalmes.mes"));
    if (QFileInfo::exists(total) && QFileInfo(total).size() > before)
        TruncateTo(total, before);
    for (const QString &folder : folders)
        SyncDirectory(folder);
    pending_.clear();
    save();
    return true;
}

QByteArray SeenList::KeyOfHeader(const QByteArray &header)
{
    // The header's lines, folded ones joined, until the empty line.
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        if (!line.toLower().startsWith("message-id:"))
            continue;
        QByteArray value = line.mid(11);
        while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() &&
               (lines.at(i + 1).at(0) == ' ' || lines.at(i + 1).at(0) == '\t'))
            value += lines.at(++i).trimmed();
        value = value.trimmed();
        if (!value.isEmpty())
            return MessageIdKey(value);
    }
    return {};
}

QByteArray SeenList::KeyOfFile(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), in);
    QByteArray header;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        header += line;
        if (line.trimmed().isEmpty())
            break;
    }
    const QByteArray byId = KeyOfHeader(header);
    if (!byId.isEmpty())
        return byId;
    in.seek(0);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(&in);
    return "H " + digest.result().toHex();
}

} // namespace zorvik
