#include "inbound/MailInDelivery.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "config/Station.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zorvik {

namespace {

// Waits without blocking the window.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void CopyDurably(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), source, in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(QStringLiteral("Cannot write"), target, out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            ThrowFileError(QStringLiteral("Cannot read"), source, in.errorString());
        if (out.write(chunk) != chunk.size())
            ThrowFileError(QStringLiteral("Cannot write"), target, out.errorString());
    }
    if (!out.flush() || ::fsync(out.handle()) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), target, out.errorString());
    out.close();
}

} // namespace

QString MailInTemporary(const Station &s)
{
    return s.MailInDir + QStringLiteral("/.mail.in.zorvik");
}

bool RemoveDeadOwnMailLock(Station &s)
{
    const QString lock = ResolveName(s, s.MailInDir, QStringLiteral("mail.lck"));
    if (!QFileInfo::exists(lock) || !RemoveOwnDeadLock(s, lock))
        return false;
    // The dead session held the lock while it wrote its temporary mail.in.
    const QString temporary = MailInTemporary(s);
    if (QFileInfo::exists(temporary) && QFile::remove(temporary))
        WriteLog(s, QStringLiteral("Removing the unfinished %1 of that session").arg(QDir::toNativeSeparators(temporary)));
    return true;
}

bool DeliverMailIn(Station &s, const QString &source)
{
    const QString lock = s.MailInDir + QStringLiteral("/mail.lck");
    const QString mailIn = s.MailInDir + QStringLiteral("/mail.in");
    const QString temporary = MailInTemporary(s);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The BBS's lock, in whatever letter case it lies there, means "not now".
        const bool foreignLock = QFileInfo::exists(ResolveName(s, s.MailInDir, QStringLiteral("mail.lck")));
        const bool locked = !foreignLock && WriteOwnLock(lock, true);
        if (!foreignLock && !locked && errno != EEXIST)
            ThrowFileError(QStringLiteral("Cannot create"), lock, QString::fromLocal8Bit(std::strerror(errno)));
        if (locked) {
            if (!QFileInfo::exists(ResolveName(s, s.MailInDir, QStringLiteral("mail.in")))) {
                try {
                    CopyDurably(source, temporary);
                    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(mailIn).constData()) != 0)
                        ThrowFileError(QStringLiteral("Cannot rename"), temporary, QString::fromLocal8Bit(std::strerror(errno)));
                } catch (...) {
                    QFile::remove(temporary);
                    QFile::remove(lock);
                    throw;
                }
                QFile::remove(lock);
                return true;
            }
            // The BBS has not imported its mail.in yet (or wrote one itself).
            QFile::remove(lock);
        }
        if (waited.elapsed() >= qint64(s.MailInWaitSeconds) * 1000)
            break;
        Pause(500);
    }
    WriteLog(s, QStringLiteral("WARNING: %1 is still waiting for the BBS. MAIL.IN stays in %2 and goes with the next session.")
                    .arg(QDir::toNativeSeparators(mailIn), QDir::toNativeSeparators(s.AppDir)));
    return false;
}

} // namespace zorvik
