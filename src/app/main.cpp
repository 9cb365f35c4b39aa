#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/TForm1.h"
#include "app/WindowHandOver.h"
#include "app/Windowless.h"
#include "platform/Failure.h"
#include "session/GoSession.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void Print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString LockMode(const zorvik::CommandLine &line)
{
    switch (line.command) {
    case zorvik::Command::Daemon: return QStringLiteral("daemon");
    case zorvik::Command::SetPassword: return QStringLiteral("set-password");
    case zorvik::Command::SetOAuthSecret: return QStringLiteral("set-oauth-secret");
    case zorvik::Command::Keygen: return QStringLiteral("keygen");
    case zorvik::Command::Release: return QStringLiteral("release");
    case zorvik::Command::Drop: return QStringLiteral("drop");
    case zorvik::Command::NewStation: return QStringLiteral("new-station");
    case zorvik::Command::Session: return line.words.first();
    default: return QStringLiteral("window");
    }
}

// The window, on a desktop: with one session word it runs that session and
// ends with its exit status.
int RunWindow(int argc, char **argv, const zorvik::CommandLine &line)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvik"));
    QApplication::setQuitOnLastWindowClosed(false);

    zorvik::TForm1 form(line.words);
    form.FormCreate();
    if (form.exitRequested())
        return form.exitCode();
    form.show();
    // Started as a tray icon: the window goes away at the first second.
    if (form.startsInTray())
        QTimer::singleShot(1000, &form, [&form] { form.hideAtStart(); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Received mail, attachments, logs and settings are the station's alone.
    ::umask(077);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const zorvik::CommandLine line = zorvik::ParseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        Print(stderr, QStringLiteral("zorvik: %1\n\n").arg(line.error) + zorvik::UsageText());
        return zorvik::ExitUsage;
    }
    if (line.command == zorvik::Command::Help) {
        Print(stdout, zorvik::HelpText());
        return zorvik::ExitDone;
    }
    if (line.command == zorvik::Command::Version) {
        Print(stdout, zorvik::VersionText() + QLatin1Char('\n'));
        return zorvik::ExitDone;
    }
    if (line.makeStationDir) {
        std::error_code made;
        std::filesystem::create_directories(QFile::encodeName(line.stationDir).toStdString(), made);
        if (made) {
            Print(stderr, QStringLiteral("zorvik: cannot make the station directory %1: %2\n")
                              .arg(line.stationDir, QString::fromLocal8Bit(made.message())));
            return zorvik::ExitUsage;
        }
    }
    if (!line.stationDir.isEmpty() && ::chdir(QFile::encodeName(line.stationDir).constData()) != 0) {
        Print(stderr, QStringLiteral("zorvik: station directory %1: %2\n")
                          .arg(line.stationDir, QString::fromLocal8Bit(std::strerror(errno))));
        return zorvik::ExitUsage;
    }
    const QString stationDir = QDir::currentPath();

    zorvik::InstanceLock lock;
    // A sign-in runs beside the daemon: oauth.token has a lock of its own.
    if (!zorvik::IsReadOnly(line.command) && line.command != zorvik::Command::Authorize &&
        !lock.acquire(stationDir, LockMode(line))) {
        // Only another ZORVIK holding the station is a refusal (2); a station
        // directory that cannot be written is a local failure the sysop must see to.
        if (lock.error().isEmpty()) {
            // The daemon reads zorvik.cfg when it starts and on SIGHUP: the
            // password is changed while it is stopped.
            if (line.command == zorvik::Command::SetPassword && lock.holderMode() == QStringLiteral("daemon")) {
                const QString text =
                    zorvik::AnotherInstanceMessage(stationDir, lock.holderPid(), lock.holderMode()) +
                    QStringLiteral("\nStop the daemon first (for the unit: sudo systemctl stop zorvik@%1), run "
                                   "--set-password again, then start it.")
                        .arg(QFileInfo(stationDir).fileName());
                Print(stderr, text + QLatin1Char('\n'));
                return zorvik::ExitRefused;
            }
            // A second window hands over to the running one; the refusal is shown where it is seen.
            return zorvik::RefuseSecondStart(argc, argv, stationDir, lock.holderPid(), lock.holderMode(),
                                             line.command == zorvik::Command::Window && line.words.isEmpty());
        }
        Print(stderr, QStringLiteral("zorvik: the station directory %1 cannot be written: %2\n")
                          .arg(QDir::toNativeSeparators(stationDir), lock.error()));
        return zorvik::ExitFailed;
    }
    // The session's log says it too; cron's mail carries standard error.
    if (line.command == zorvik::Command::Session) {
        const QString notice = zorvik::NoTransferNotice(line.words.first());
        if (!notice.isEmpty())
            Print(stderr, QStringLiteral("zorvik: ") + notice + QLatin1Char('\n'));
    }
    // Only a start that shows the window makes a QApplication; every other
    // one needs no display.
    if (zorvik::ShowsWindow(line))
        return RunWindow(argc, argv, line);
    return zorvik::RunWithoutWindow(argc, argv, line, stationDir);
}
