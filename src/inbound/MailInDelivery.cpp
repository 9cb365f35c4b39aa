#include "inbound/MailInDelivery.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/Station.h"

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

bool DeliverMailIn(Station &s, const QString &source)
{
    const QString lock = s.MailInDir + QStringLiteral("/mail.lck");
    const QString mailIn = s.MailInDir + QStringLiteral("/mail.in");
    const QString temporary = s.MailInDir + QStringLiteral("/.mail.in.zorvik");
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The BBS's lock, in whatever letter case it lies there, means "not now".
        const bool foreignLock = QFileInfo::exists(ResolveName(s, s.MailInDir, QStringLiteral("mail.lck")));
        const int fd = foreignLock ? -1 : ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (!foreignLock && fd < 0 && errno != EEXIST)
            ThrowFileError(QStringLiteral("Cannot create"), lock, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0) {
            ::close(fd);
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
