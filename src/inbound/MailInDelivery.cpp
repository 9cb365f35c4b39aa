/*
 * Hands the station's finished import file to the BBS and cleans up after a delivery that a kill
 * cut short. The state of a delivery lies in files alone: the lock and the temporary in MailInDir,
 * MAIL.IN and MAIL.IN.sent in AppDir. DeliverMailIn moves through these in a fixed order, so the
 * recovery functions can tell from which files exist how far it came. FinishDelivered is right
 * only once the temporary is gone, because MAIL.IN.sent beside a temporary means undelivered.
 */
#include "inbound/MailInDelivery.h"

#include "config/Backup.h"
#include "core/DurableFile.h"
#include "core/FreeSpace.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "core/StationCore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

// Waits without blocking the window.
void Pause(int ms)
{
    // The nested loop keeps handling events, so other slots of the program can run during the
    // wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString MailInTemporary(const MainSettings &main)
{
    // It lies in the same folder as mail.in, so the final rename never crosses file systems.
    return main.MailInDir + QStringLiteral("/.mail.in.zorvik");
}

QString MailInInFlight(const StationCore &s)
{
    return s.inAppDir(QStringLiteral("MAIL.IN.sent"));
}

bool RemoveDeadOwnMailLock(StationCore &s, const MainSettings &main)
{
    const QString lock = ResolveName(s, main.MailInDir, QStringLiteral("mail.lck"));
    if (!QFileInfo::exists(lock) || !RemoveOwnDeadLock(s, lock))
        return false;
    // The dead session held the lock while it wrote its temporary mail.in.
    RemoveUnfinishedMailIn(s, main);
    return true;
}

bool RemoveUnfinishedMailIn(StationCore &s, const MainSettings &main)
{
    const QString temporary = MailInTemporary(main);
    if (!QFileInfo::exists(temporary))
        return false;
    // Only a live ZORVIK holding its mail.lck writes the temporary.
    const QString lock = ResolveName(s, main.MailInDir, QStringLiteral("mail.lck"));
    LockOwner owner;
    // A lock with a readable owner not known to be dead stops the removal; a lock without one,
    // such as the BBS's, does not.
    if (QFileInfo::exists(lock) && ReadLockOwner(lock, &owner) && !OwnAndDead(lock))
        return false;
    if (QFile::remove(temporary))
        WriteLog(s, QStringLiteral("Removing the unfinished %1 of that session").arg(Native(temporary)));
    // It never became mail.in: the station's MAIL.IN goes with this session.
    const QString inFlight = MailInInFlight(s);
    const QString mailIn = s.inAppDir(QStringLiteral("MAIL.IN"));
    // A MAIL.IN that is already there is not overwritten; MAIL.IN.sent then stays as it is.
    if (QFileInfo::exists(inFlight) && !QFileInfo::exists(mailIn)) {
        WriteLog(s, QStringLiteral("Recovery: %1 was not delivered; it goes again as %2")
                        .arg(Native(inFlight), Native(mailIn)));
        MoveDurably(inFlight, mailIn);
    }
    return true;
}

void FinishDelivered(StationCore &s, const ExtraSettings &extra, const RunningSession &session)
{
    const QString inFlight = MailInInFlight(s);
    WriteLog(s, QStringLiteral("Deleting file: ") + Native(s.inAppDir(QStringLiteral("MAIL.IN"))));
    // The backup comes first: if it throws, the file has not been removed yet.
    BackupOrFail(s, extra, session, inFlight, QString(), QStringLiteral("mail.in"));
    RecycleFile(s, true, inFlight);
    // Without this a power loss could bring MAIL.IN.sent back, and it would be backed up a second
    // time.
    SyncDirectory(s.AppDir);
}

bool DeliverMailIn(StationCore &s, const MainSettings &main, const ExtraSettings &extra, const QString &source)
{
    const QString lock = main.MailInDir + QStringLiteral("/mail.lck");
    const QString mailIn = main.MailInDir + QStringLiteral("/mail.in");
    const QString temporary = MailInTemporary(main);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The BBS's lock, in whatever letter case it lies there, means "not now".
        const bool foreignLock = QFileInfo::exists(ResolveName(s, main.MailInDir, QStringLiteral("mail.lck")));
        const bool locked = !foreignLock && WriteOwnLock(lock, true);
        // EEXIST means another process took the lock after the check above, which is only a reason
        // to wait. Nothing may be called in between that could change errno.
        if (!foreignLock && !locked && errno != EEXIST)
            ThrowFileError(QStringLiteral("Cannot create"), lock, QString::fromLocal8Bit(std::strerror(errno)));
        if (locked) {
            // Looked at only while the lock is held, so the answer still stands when the copy is
            // renamed.
            if (!QFileInfo::exists(ResolveName(s, main.MailInDir, QStringLiteral("mail.in")))) {
                try {
                    // The copy is whole on disk before the station's MAIL.IN
                    // becomes "in flight" and before the BBS can see it.
                    KeepReserve(main.MailInDir, extra.reserveBytes(), QFileInfo(source).size());
                    DurableFile copy(mailIn, temporary);
                    {
                        // The inner block closes the source before it is moved.
                        QFile in(source);
                        if (!in.open(QIODevice::ReadOnly))
                            ThrowFileError(QStringLiteral("Cannot read"), in);
                        copy.open();
                        while (!in.atEnd()) {
                            const QByteArray chunk = in.read(1024 * 1024);
                            // A failed read gives an empty chunk; unchecked, it could pass for the
                            // end of the data and a cut-off file would be delivered.
                            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                                ThrowFileError(QStringLiteral("Cannot read"), in);
                            copy.write(chunk);
                        }
                        copy.file().flush();
                        GiveModeOfFolder(main.MailInDir, temporary, {QStringLiteral("mail.lck")});
                    }
                    // The move must precede the commit. The other way round, a kill between them
                    // would leave MAIL.IN in AppDir although the BBS has it, and it would go out
                    // twice.
                    MoveDurably(source, MailInInFlight(s));
                    copy.commit();
                } catch (...) {
                    QFile::remove(temporary);
                    // A missing source shows that the move was already done, so it is undone and
                    // the next session finds MAIL.IN again.
                    if (!QFileInfo::exists(source) && QFileInfo::exists(MailInInFlight(s)))
                        MoveDurably(MailInInFlight(s), source);
                    QFile::remove(lock);
                    throw;
                }
                QFile::remove(lock);
                return true;
            }
            // The BBS has not imported its mail.in yet (or wrote one itself).
            QFile::remove(lock);
        }
        // Tested after the attempt, so even a wait of 0 tries once; with 2 seconds the tries come
        // at about 0, 0.5, 1, 1.5 and 2 seconds. The cast keeps waits above 2147483 seconds from
        // overflowing an int.
        if (waited.elapsed() >= qint64(s.MailInWaitSeconds) * 1000)
            break;
        Pause(500);
    }
    WriteLog(s, QStringLiteral(
                    "WARNING: %1 is still waiting for the BBS. MAIL.IN stays in %2 and goes with the next session.")
                    .arg(QDir::toNativeSeparators(mailIn), QDir::toNativeSeparators(s.AppDir)));
    return false;
}

} // namespace zorvik
