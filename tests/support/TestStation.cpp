/*
 * Gives a test its own station on disk: the constructor makes the temporary AppDir the process's
 * current directory, the file helpers resolve names against it, and the destructor goes back. The
 * current directory belongs to the whole process, so stations that overlap must be destroyed in
 * reverse order of creation.
 */
#include "support/TestStation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace zorvik::test {

TestStation::TestStation()
{
    // Checked before the current directory changes, because the destructor that restores it does
    // not run when the constructor throws.
    if (!dir_.isValid() || !trash_.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    previousDir_ = QDir::currentPath();
    station.AppDir = dir_.path();
    shell.trashDir = trash_.path();
    QDir::setCurrent(station.AppDir);
}

TestStation::~TestStation()
{
    // Members are destroyed after this body, so the process has left the temporary directory
    // before it is removed.
    QDir::setCurrent(previousDir_);
}

void TestStation::write(const QString &name, const QByteArray &bytes) const
{
    const QString file = path(name);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray TestStation::read(const QString &name) const
{
    QFile in(path(name));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

bool TestStation::exists(const QString &name) const
{
    return QFileInfo::exists(path(name));
}

void TestStation::makeSendFolders()
{
    QDir().mkpath(path(QStringLiteral("exp")));
    QDir().mkpath(path(QStringLiteral("mpart")));
    station.ExportDir = path(QStringLiteral("exp"));
    station.BackupDays = 1;
    session.BackupDir = path(QStringLiteral("backup/s"));
    QDir().mkpath(session.BackupDir);
}

void TestStation::sendAs(const SmtpSender &sender)
{
    makeSendFolders();
    station.SmtpHost = sender.host;
    station.SmtpPort = sender.port;
    station.UserId = sender.userId;
    station.Password = sender.password;
    station.UserName = sender.userName;
    station.EmailAddress = sender.email;
}

QStringList TestStation::logMessages() const
{
    const QStringList lines = QString::fromLatin1(read(QStringLiteral("zorvik.log"))).split(QStringLiteral("\r\n"));
    QStringList result;
    // Messages sit at odd indexes: one entry splits into time, message and a trailing empty
    // string, so only index 1 is taken. A missing log gives an empty list.
    for (int i = 1; i < lines.size(); i += 2)
        result.append(lines.at(i));
    return result;
}

} // namespace zorvik::test
