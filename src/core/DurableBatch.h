#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zorvik {

// Files that become durable together (the parts of one cut, the messages of
// one download) written with one sync point instead of one per file: every
// member is written to its temporary (see DurableFile) and its write-back is
// started as soon as it is written; commit() then waits for each one's data
// (fdatasync; the flushes have been running side by side meanwhile), renames
// every member into place and syncs each folder once. A kill before commit()
// has renamed a member leaves only temporaries, which the next session
// removes by their names; a source may go only after commit() returned.
class DurableBatch {
public:
    // A batch holds its members open until commit(): past either bound the
    // caller commits what it has and goes on with a new batch.
    static constexpr qsizetype FileBound = 256;
    static constexpr qint64 ByteBound = 64LL * 1024 * 1024;

    DurableBatch();
    // Removes the temporaries of the members commit() did not rename.
    ~DurableBatch();
    DurableBatch(const DurableBatch &) = delete;
    DurableBatch &operator=(const DurableBatch &) = delete;

    // Opens a new member's temporary (TemporaryNameFor(target) unless one is
    // given) for writing; the member written before it is finished first.
    // Raises a local failure naming the target.
    QFile &add(const QString &target, const QString &temporary = QString());
    // Appends to the member added last. Raises a local failure naming it.
    void write(const char *bytes, qsizetype size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // The member added last is written: its write-back starts now.
    void finish();
    // A member whose temporary another writer (a library) has written and
    // closed: it joins the batch as written. Raises a local failure naming
    // the target; the temporary is removed then.
    void adopt(const QString &target, const QString &temporary);
    // Removes the members added after the first `keep` ones, temporaries and
    // all (what a failed writer of several members had added).
    void dropAfter(qsizetype keep);

    qsizetype size() const { return qsizetype(members_.size()); }
    bool isEmpty() const { return members_.empty(); }
    qint64 bytes() const { return bytes_; }
    // True when the batch is at one of its bounds.
    bool full() const { return size() >= FileBound || bytes_ >= ByteBound; }

    // Makes every member durable and gives it its name (see above); the batch
    // is empty afterwards. Raises a local failure naming the member or folder.
    void commit();
    // After a commit() that failed: how many members, from the first, took
    // their names (every member's data was synced before the first rename;
    // their folders are not synced yet).
    qsizetype placed() const;

private:
    struct Member;
    std::vector<std::unique_ptr<Member>> members_;
    qint64 bytes_ = 0;
};

// The moment a batch of files is written and none of it is synced yet (also
// where an append that carries several sources is about to be synced): runs
// the hook tests set there to stop the process and show what a kill at that
// moment leaves.
void AtBatchSyncPoint();
void SetBatchSyncPoint(std::function<void()> hook);

// Starts writing a file's dirty pages back without waiting for them, so that
// the syncs of several files overlap. Never fails: it only saves time.
void StartWriteBack(int fd);

} // namespace zorvik
