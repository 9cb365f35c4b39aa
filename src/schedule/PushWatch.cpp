/*
 * Watches two places for traffic. The IMAP side runs a loop on its own thread that logs in, waits
 * in IDLE or polls, and reports by signals; after a Failure it starts over with a new client. Its
 * owner reaches it through stop_ and the mutex-guarded status_. The export side has no thread:
 * file notifications set a flag, and the owner keeps calling due(), which compares the files with
 * what was last taken. The owner must call fired() when it starts the send, or due() goes on
 * asking for it.
 */
#include "schedule/PushWatch.h"

#include "config/Station.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "outbound/ExportLocks.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <algorithm>

namespace zorvik {

// A clock passed in times is held by reference and must outlive the watch; without one the watch's
// own steady_ is used.
ImapIdleWatch::ImapIdleWatch(ConnectionFactory &connections, const ImapSettings &settings, const QString &folder,
                             const PushTimes &times, QObject *parent)
    : QObject(parent),
      connections_(connections),
      settings_(settings),
      folder_(folder),
      times_(times),
      clock_(times.clock ? *times.clock : steady_)
{
    status_.since = QDateTime::currentDateTime();
    status_.problem = QStringLiteral("not started");
}

ImapIdleWatch::~ImapIdleWatch()
{
    // run() works on this object's members from the other thread, so it has to be over before they
    // are destroyed.
    stop();
}

void ImapIdleWatch::start()
{
    if (thread_)
        return;
    // Set back here so that the watch can be started again after a stop().
    stop_ = false;
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void ImapIdleWatch::stop()
{
    if (!thread_)
        return;
    // The flag goes first, since wait() returns only when run() has seen it. run() looks at it
    // between its steps, so a connect or login under way holds the caller up until it ends.
    stop_ = true;
    thread_->wait();
    thread_.reset();
}

WatchStatus ImapIdleWatch::status() const
{
    QMutexLocker lock(&mutex_);
    return status_;
}

void ImapIdleWatch::setUp(bool up, const QString &problem)
{
    QMutexLocker lock(&mutex_);
    // The time moves only when the state flips: repeated failures in one outage replace the reason
    // but keep the moment it began.
    if (status_.up != up)
        status_.since = QDateTime::currentDateTime();
    status_.up = up;
    status_.problem = problem;
}

void SteadyPushClock::nap(qint64 ms)
{
    // A negative value cast to ulong would become a very long sleep.
    QThread::msleep(ulong(std::max<qint64>(ms, 0)));
}

// Naps last at most 100 ms so that a stop is noticed soon: a wait of 250 ms takes naps of 100, 100
// and 50. The clock is read after each one, so a nap that overran counts at its real length.
bool ImapIdleWatch::pause(qint64 ms)
{
    const qint64 from = clock_.elapsedMs();
    for (qint64 waited = 0; !stop_ && waited < ms; waited = clock_.elapsedMs() - from)
        clock_.nap(std::clamp<qint64>(ms - waited, 1, 100));
    return !stop_;
}

// The wait in IDLE goes in one-second steps, so a stop is heard within one.
void ImapIdleWatch::run()
{
    qint64 retryMs = times_.firstRetryMs;
    bool outage = false;
    ImapEvents quiet;
    while (!stop_) {
        const std::unique_ptr<ImapClient> client = connections_.imapClient(quiet);
        ImapClient &imap = *client;
        try {
            imap.connectAndLogin(settings_);
            imap.examine(folder_);
            // Up only once the folder is open. The retry pause is set back here too, so a server
            // that accepts the login but refuses the folder still meets growing pauses.
            setUp(true);
            retryMs = times_.firstRetryMs;
            if (outage) {
                outage = false;
                Q_EMIT logLine(QStringLiteral("Push: the IMAP watch on %1 is back").arg(folder_));
                Q_EMIT news(); // what came meanwhile
            }
            if (imap.idle()) {
                qint64 idleSince = clock_.elapsedMs();
                while (!stop_) {
                    if (imap.waitForNews(1000))
                        Q_EMIT news();
                    // Checked after each wait of up to a second, so a renewal can come about that
                    // much later than idleRenewMs.
                    if (clock_.elapsedMs() - idleSince >= times_.idleRenewMs) {
                        imap.done();
                        imap.idle();
                        idleSince = clock_.elapsedMs();
                    }
                }
            } else {
                while (pause(times_.pollMs)) {
                    if (imap.noop())
                        Q_EMIT news();
                }
            }
            // Both waiting loops end only on a stop or by a Failure, so this is reached only when
            // the watch is stopped.
            imap.logout();
        } catch (const Failure &failure) {
            imap.abort();
            setUp(false, failure.text());
            if (!outage) {
                outage = true;
                Q_EMIT logLine(
                    QStringLiteral("Push: the IMAP watch on %1 is down, trying again with growing pauses: %2")
                        .arg(folder_, failure.text()));
            }
            if (!pause(retryMs))
                break;
            // With the defaults the pauses run 1, 2, 4 and so on to 256 s; the next doubling, 512
            // s, is cut to 300 s and stays there.
            retryMs = std::min(retryMs * 2, times_.longestRetryMs);
        }
    }
    setUp(false, QStringLiteral("stopped"));
}

ExportWatch::ExportWatch(Station &station, const PushTimes &times, QObject *parent)
    : QObject(parent), s_(station), times_(times)
{
}

// Defined here because the header only declares QFileSystemWatcher, and the unique_ptr needs the
// full type to delete it.
ExportWatch::~ExportWatch() = default;

void ExportWatch::start()
{
    clock_.start();
    watcher_ = std::make_unique<QFileSystemWatcher>();
    const auto touched = [this] { changed_ = true; };
    connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, this, touched);
    connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, touched);
    status_.up = watcher_->addPath(s_.ExportDir);
    status_.since = QDateTime::currentDateTime();
    status_.problem = status_.up ? QString() : QStringLiteral("cannot watch %1").arg(s_.ExportDir);
    // What the files hold now is the baseline and does not make the watch due. watcher_ must exist
    // by this point, as look() also adds the files to it.
    sent_ = look();
}

// The result is keyed by path, so two rows naming the same file give one entry. Inactive rows,
// rows without a file name and missing files are left out.
QHash<QString, ExportWatch::Seen> ExportWatch::look()
{
    QHash<QString, Seen> files;
    for (int row = 0; row < int(s_.ExportTable.size()); ++row) {
        const ExportRow &r = s_.ExportTable[size_t(row)];
        if (r.ExportActive != QStringLiteral("1") || r.ExportFile.trimmed().isEmpty())
            continue;
        const QString path = ResolvePath(s_, s_.ExportDir, r.ExportFile);
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // The BBS writes under its lock: a file it holds is not done yet.
        if (FileReadable(ResolveName(s_, s_.ExportDir, QFileInfo(LockFileOf(s_, s_, row)).fileName())))
            continue;
        files.insert(path, {info.size(), info.lastModified(), 0});
        // QFileSystemWatcher drops a file that is renamed or removed, so each look adds again
        // those it no longer holds.
        if (watcher_ && !watcher_->files().contains(path))
            watcher_->addPath(path);
    }
    return files;
}

bool ExportWatch::due()
{
    if (!watcher_)
        return false;
    const qint64 now = clock_.elapsed();
    // Without a notification nothing has changed since the last look, but a
    // file seen changing is looked at until it has been still long enough.
    if (!changed_ && current_.isEmpty())
        return false;
    changed_ = false;
    QHash<QString, Seen> files = look();
    bool due = false;
    // File times are wall-clock times, so their age is measured the same way. With stillMs at
    // 2000, a file last written at 10:00:00 is due at the first look from 10:00:02 on that finds
    // it as the look before did; a first sighting is not enough.
    const QDateTime wallNow = QDateTime::currentDateTime();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const auto before = current_.constFind(it.key());
        it->stillSince = before != current_.cend() && *before == *it ? before->stillSince : now;
        const auto sent = sent_.constFind(it.key());
        // Any difference in size or time from what was last taken counts, a shorter file too; an
        // empty file does not.
        const bool grown = it->size > 0 && (sent == sent_.cend() || !(*sent == *it));
        // Still since its last write, as the file's time says, and unchanged
        // since the last look.
        if (grown && it->modified.msecsTo(wallNow) >= times_.stillMs && (before != current_.cend() && *before == *it))
            due = true;
    }
    // Files still to settle keep the watch looking; settled ones are forgotten.
    current_.clear();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const auto sent = sent_.constFind(it.key());
        if (it->size > 0 && (sent == sent_.cend() || !(*sent == *it)))
            current_.insert(it.key(), *it);
    }
    // A file found due stays in current_ as well, so while it is unchanged later calls answer true
    // until fired() takes it.
    return due;
}

void ExportWatch::fired()
{
    // A file under a BBS lock at this moment is missing from the new baseline, so it counts as new
    // once the lock is gone.
    sent_ = look();
    current_.clear();
    status_.lastFired = QDateTime::currentDateTime();
}

} // namespace zorvik
