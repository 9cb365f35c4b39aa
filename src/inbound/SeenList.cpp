#include "inbound/SeenList.h"

#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/Log.h"
#include "config/Station.h"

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

QByteArray Decode(const QByteArray &text)
{
    return QByteArray::fromPercentEncoding(text);
}

} // namespace

QString SeenListPath(const Station &station)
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
    QList<QByteArray> lines = in.readAll().split('\n');
    lines.removeLast(); // empty, or a line a kill cut short
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2)
            continue;
        const QByteArray key = Decode(words.at(1));
        if (words.at(0) == "D") {
            entries_.insert(key, State::Delivered);
            removePending(key); // as delivered() does
        } else if (words.at(0) == "N")
            entries_.insert(key, State::NotOurs);
        else if (words.at(0) == "S")
            entries_.insert(key, State::SetAside);
        else if (words.at(0) == "F" && words.size() >= 3)
            failures_.insert(key, words.at(2).toInt());
        else if (words.at(0) == "P" && words.size() >= 3) {
            Pending pending{key, words.at(2).toLongLong(), {}};
            for (qsizetype i = 3; i < words.size(); ++i)
                pending.files.append(QString::fromUtf8(Decode(words.at(i))));
            removePending(key);
            pending_.append(pending);
        }
    }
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

void SeenList::prune(const QSet<QByteArray> &onServer)
{
    for (auto it = failures_.begin(); it != failures_.end();) {
        if (onServer.contains(it.key())) {
            ++it;
        } else {
            it = failures_.erase(it);
            changed_ = true;
        }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (onServer.contains(it.key())) {
            ++it;
        } else {
            it = entries_.erase(it);
            changed_ = true;
        }
    }
}

bool SeenList::RollBackPending(Station &s, const QString &path)
{
    SeenList list(path);
    return list.rollBack(s);
}

bool SeenList::rollBack(Station &s)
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
