#include "support/MailStack.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorvik::test {

namespace {

QString Script()
{
    return QStringLiteral(ZORVIK_SOURCE_DIR "/scripts/mailstack");
}

} // namespace

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

MailStack::MailStack(const QStringList &users, bool tls, const QString &oauthIntrospection, bool chunking)
{
    // Unix socket paths must stay short: the directory lives right in /tmp.
    char templ[] = "/tmp/ms.XXXXXX";
    if (!mkdtemp(templ)) {
        error_ = QStringLiteral("cannot create the stack directory");
        return;
    }
    dir_ = QString::fromLatin1(templ);
    if (tls) {
        fixedPortsLock_ = ::open("/tmp/zorvik-test-tls-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fixedPortsLock_ < 0 || ::flock(fixedPortsLock_, LOCK_EX) != 0) {
            error_ = QStringLiteral("cannot take the lock of the fixed TLS ports");
            return;
        }
    }
    // Tests run side by side: a port picked here may be taken by another
    // stack a moment later, so a start that finds its port taken is retried.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        smtpPort = FreePort();
        popPort = FreePort();
        while (popPort == smtpPort)
            popPort = FreePort();
        imapPort = FreePort();
        while (imapPort == smtpPort || imapPort == popPort)
            imapPort = FreePort();
        QStringList arguments{QStringLiteral("start"),  dir_,
                              QStringLiteral("--smtp"), QString::number(smtpPort),
                              QStringLiteral("--pop"),  QString::number(popPort),
                              QStringLiteral("--imap"), QString::number(imapPort)};
        if (tls)
            arguments << QStringLiteral("--tls");
        if (!oauthIntrospection.isEmpty())
            arguments << QStringLiteral("--oauth") << oauthIntrospection;
        if (!chunking)
            arguments << QStringLiteral("--no-chunking");
        arguments += users;
        QProcess start;
        start.start(Script(), arguments);
        start.waitForFinished(60000);
        running_ = start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0;
        if (!running_) {
            error_ = QString::fromLocal8Bit(start.readAllStandardError());
            // What did start (Dovecot while Postfix found its port taken)
            // would make the next attempt find it "already running".
            QProcess::execute(Script(), {QStringLiteral("stop"), dir_});
        }
    }
}

MailStack::~MailStack()
{
    if (dir_.isEmpty())
        return;
    QProcess::execute(Script(), {QStringLiteral("stop"), dir_});
    QDir(dir_).removeRecursively();
    if (fixedPortsLock_ >= 0)
        ::close(fixedPortsLock_);
}

QStringList MailStack::mailFiles(const QString &user, const QString &folder) const
{
    QStringList files;
    // Maildir++: a folder is a directory named for it with a dot in front.
    const QString root = QStringLiteral("%1/mail/%2/Maildir").arg(dir_, user) +
                         (folder.isEmpty() ? QString() : QStringLiteral("/.") + folder);
    for (const char *sub : {"new", "cur"}) {
        for (const QFileInfo &info : QDir(root + QStringLiteral("/") + QLatin1String(sub)).entryInfoList(QDir::Files))
            files.append(info.absoluteFilePath());
    }
    // Maildir names begin with the delivery time.
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    return files;
}

QList<QByteArray> MailStack::messages(const QString &user, const QString &folder) const
{
    QList<QByteArray> result;
    for (const QString &path : mailFiles(user, folder)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            result.append(file.readAll());
    }
    return result;
}

bool MailStack::waitForCount(const QString &user, int count) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (mailFiles(user).size() >= count)
            return mailFiles(user).size() == count;
        QThread::msleep(50);
    }
    return false;
}

bool MailStack::renumber(const QString &user, quint32 uidValidity) const
{
    const QString root = QStringLiteral("%1/mail/%2/Maildir").arg(dir_, user);
    for (const QString &index : QDir(root).entryList({QStringLiteral("dovecot.index*")}, QDir::Files))
        QFile::remove(root + QStringLiteral("/") + index);
    const QString uidList = root + QStringLiteral("/dovecot-uidlist");
    QFile file(uidList);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The list's header alone: every message gets a UID anew.
    file.write("3 V" + QByteArray::number(uidValidity) + " N1\n");
    file.close();
    return ::chown(QFile::encodeName(uidList).constData(), 65534, 65534) == 0;
}

QByteArray MailStack::log(const QString &name) const
{
    QFile file(dir_ + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void MailStack::deliver(const QString &user, const QByteArray &message)
{
    static int sequence = 0;
    const QString name =
        QStringLiteral("%1.M%2P%3.test").arg(QDateTime::currentSecsSinceEpoch()).arg(++sequence).arg(getpid());
    const QString path = QStringLiteral("%1/mail/%2/Maildir/new/%3").arg(dir_, user, name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(message);
    file.close();
    if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) {
        // Dovecot can still read it as long as the directory is its own.
    }
}

} // namespace zorvik::test
