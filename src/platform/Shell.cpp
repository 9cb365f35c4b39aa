#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

namespace zorvik {

namespace {

// Qt 6.4 reports success but moves the file into ./files/ when the home trash
// does not exist yet, so the trash folder is made first and the answer checked.
QString homeTrashDir()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    const QString trash = data + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info")))
        return {};
    return trash;
}

} // namespace

Shell::TrashResult SystemShell::moveToTrash(const QString &absolutePath)
{
    if (homeTrashDir().isEmpty())
        return TrashResult::NoTrash;
    QString inTrash;
    if (!QFile::moveToTrash(absolutePath, &inTrash))
        return TrashResult::Failed;
    if (!QFileInfo(inTrash).isAbsolute())
        return TrashResult::Failed;
    return TrashResult::Trashed;
}

bool SystemShell::runAndWait(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return true;
}

bool SystemShell::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool SystemShell::openWithDefaultApp(const QString &fileOrUrl)
{
    const QUrl url = fileOrUrl.contains(QStringLiteral(":")) && !QFileInfo(fileOrUrl).isAbsolute()
                         ? QUrl(fileOrUrl)
                         : QUrl::fromLocalFile(fileOrUrl);
    return QDesktopServices::openUrl(url);
}

void SystemShell::beep()
{
    // The terminal bell: heard in the console the program was started from and
    // by the desktop's bell handler, and harmless in a log.
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

SystemShell &SystemShell::instance()
{
    static SystemShell shell;
    return shell;
}

} // namespace zorvik
