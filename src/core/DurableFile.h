#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

namespace zorvik {

// Every file that holds traffic (archives, parts, messages, attachments,
// MAIL.IN and its copies, backups, journals) is written through this: a
// temporary name in the target's directory, write, flush, fsync, rename into
// place, fsync the directory. A kill or a full disk leaves either the old
// file or the whole new one, never a part of it; the temporary a kill leaves
// is recognised by its name and removed by the next session.
class DurableFile {
public:
    // The temporary is TemporaryNameFor(target) unless one is given.
    explicit DurableFile(const QString &target, const QString &temporary = QString());
    // Removes the temporary unless commit() ran.
    ~DurableFile();
    DurableFile(const DurableFile &) = delete;
    DurableFile &operator=(const DurableFile &) = delete;

    // Opens the temporary for writing (empty). Raises a local failure naming the target.
    QFile &open();
    QFile &file() { return file_; }
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    void write(const char *bytes, qsizetype size);
    // Where an outside writer (a library) may write the new content instead of open().
    const QString &temporaryPath() const { return temporary_; }
    // Syncs the temporary, renames it to the target and syncs the directory.
    void commit();

    const QString &target() const { return target_; }

private:
    QString target_;
    QString temporary_;
    QFile file_;
    bool committed_ = false;
};

// ".zorvik-tmp." + the target's name, in the target's directory.
QString TemporaryNameFor(const QString &target);
// True for a name TemporaryNameFor() makes.
bool IsOwnTemporary(const QString &fileName);

// Copies a file durably (see DurableFile), replacing the target; with a mode
// (>= 0) the copy has it before it takes its name. Raises a local failure
// naming the file that could not be read or written.
void CopyDurably(const QString &source, const QString &target, const QString &temporary = QString(), int mode = -1);

// Moves a file durably: a rename where both lie on one volume (no space
// needed), else a durable copy followed by removing the source.
void MoveDurably(const QString &source, const QString &target);

// Flushes a file that was written in place (appended) to the disk.
void SyncFile(const QString &path);
// Flushes a directory's entries (new, renamed, removed names) to the disk.
void SyncDirectory(const QString &directory);

// Truncates a file back to a size it had (an interrupted append undone).
void TruncateTo(const QString &path, qint64 size);

// Replaces a file durably by what follows its first `size` bytes, keeping its
// mode (what the BBS appended after the part that was taken).
void CutFront(const QString &path, qint64 size);

// Mode bits of the regular files in a directory other than the given one,
// or -1 when there are none: files written there take the same mode.
int ModeOfFilesIn(const QString &directory, const QStringList &except = {});

// The mode a file ZORVIK writes into one of the BBS's folders gets, whatever
// ZORVIK's umask: the read and write bits of the BBS's own files there, or,
// with none there, the folder's, so the BBS can read it.
int ModeForFolder(const QString &directory, const QStringList &except = {});
// Gives a file (before it takes its name) the mode above. Raises a local failure.
void GiveModeOfFolder(const QString &directory, const QString &file, const QStringList &except = {});

} // namespace zorvik
