/*
 * Writes several files as one group: each member goes to its own temporary, and commit() syncs all
 * of them before it renames the first. add() and adopt() finish the member before them, so only
 * the last one can be unfinished. Members stay in the list until commit() has synced their folders
 * too; after a failure their renamed flags tell the destructor which temporaries to remove and
 * placed() how far the renames came.
 */
#include "core/DurableBatch.h"

#include "core/DurableFile.h"
#include "core/Error.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zorvik {

namespace {

std::function<void()> &BeforeSync()
{
    static std::function<void()> hook;
    return hook;
}

QString Reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct DurableBatch::Member {
    QString target;
    QString temporary;
    QFile file;
    bool finished = false;
    bool renamed = false;
};

void StartWriteBack(int fd)
{
#ifdef SYNC_FILE_RANGE_WRITE
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

DurableBatch::DurableBatch() = default;

DurableBatch::~DurableBatch()
{
    for (const auto &member : members_) {
        if (member->renamed)
            continue;
        member->file.close();
        ::unlink(QFile::encodeName(member->temporary).constData());
    }
}

QFile &DurableBatch::add(const QString &target, const QString &temporary)
{
    finish();
    auto member = std::make_unique<Member>();
    member->target = target;
    member->temporary = temporary.isEmpty() ? TemporaryNameFor(target) : temporary;
    member->file.setFileName(member->temporary);
    Member &added = *member;
    // The batch owns the member before its file is opened, so the destructor removes the temporary
    // even when a later step raises. The pointer keeps the QFile in place as the list grows, so
    // the returned reference stays good.
    members_.push_back(std::move(member));
    if (!added.file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(QStringLiteral("Cannot write"), target, added.file.errorString());
    return added.file;
}

void DurableBatch::write(const char *bytes, qsizetype size)
{
    Member &member = *members_.back();
    // Cleared so that a nonzero errno below comes from this write; when QFile fails without a
    // system error, its own text is used.
    errno = 0;
    if (size > 0 && member.file.write(bytes, size) != size)
        ThrowFileError(QStringLiteral("Cannot write"), member.target,
                       errno != 0 ? Reason() : member.file.errorString());
    bytes_ += size;
}

void DurableBatch::finish()
{
    if (members_.empty() || members_.back()->finished)
        return;
    Member &member = *members_.back();
    errno = 0;
    // Moves QFile's buffer to the kernel; neither the write-back nor fdatasync would see bytes
    // still held there.
    if (!member.file.flush())
        ThrowFileError(QStringLiteral("Cannot write"), member.target,
                       errno != 0 ? Reason() : member.file.errorString());
    member.finished = true;
    StartWriteBack(member.file.handle());
}

void DurableBatch::adopt(const QString &target, const QString &temporary)
{
    finish();
    auto member = std::make_unique<Member>();
    member->target = target;
    member->temporary = temporary;
    member->file.setFileName(temporary);
    // Read-only is enough for fdatasync; the data is the other writer's.
    if (!member->file.open(QIODevice::ReadOnly)) {
        ::unlink(QFile::encodeName(temporary).constData());
        ThrowFileError(QStringLiteral("Cannot read"), target, member->file.errorString());
    }
    member->finished = true;
    bytes_ += member->file.size();
    StartWriteBack(member->file.handle());
    members_.push_back(std::move(member));
}

void DurableBatch::dropAfter(qsizetype keep)
{
    while (size() > keep) {
        Member &member = *members_.back();
        // Taken before close(), which resets the position.
        bytes_ -= std::max(member.file.size(), member.file.pos()); // adopted: its size; written: its position
        member.file.close();
        ::unlink(QFile::encodeName(member.temporary).constData());
        members_.pop_back();
    }
}

void DurableBatch::commit()
{
    finish();
    AtBatchSyncPoint();
    for (const auto &member : members_) {
        if (::fdatasync(member->file.handle()) != 0)
            ThrowFileError(QStringLiteral("Cannot write"), member->target, Reason());
        member->file.close();
    }
    QStringList folders;
    // A second loop, because no target name may point at data that is not on disk yet: one failed
    // sync above leaves every old target untouched.
    for (const auto &member : members_) {
        const QByteArray from = QFile::encodeName(member->temporary);
        if (::rename(from.constData(), QFile::encodeName(member->target).constData()) != 0)
            ThrowFileError(QStringLiteral("Cannot rename"), member->temporary, Reason());
        member->renamed = true;
        const QString folder = QFileInfo(member->target).path();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : folders)
        SyncDirectory(folder);
    members_.clear();
    bytes_ = 0;
}

qsizetype DurableBatch::placed() const
{
    // Renames run in list order, so the renamed members form a prefix: if the second of three
    // fails, this gives 1 and the destructor removes the other two temporaries.
    qsizetype n = 0;
    while (n < size() && members_[std::size_t(n)]->renamed)
        ++n;
    return n;
}

void AtBatchSyncPoint()
{
    if (BeforeSync())
        BeforeSync()();
}

void SetBatchSyncPoint(std::function<void()> hook)
{
    BeforeSync() = std::move(hook);
}

} // namespace zorvik
