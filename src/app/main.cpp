#include "app/CheckConfig.h"
#include "app/CommandLine.h"
#include "app/Daemon.h"
#include "app/InstanceLock.h"
#include "app/Keygen.h"
#include "app/StatusCommand.h"
#include "app/SetPassword.h"
#include "app/TForm1.h"
#include "platform/Failure.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// For runs without a window: Qt draws nowhere and needs no display.
void UseOffscreenPlatform()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; make the one it would pick
    // instead of warning about it on every cron run.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = "/tmp/runtime-" + QByteArray::number(uint(getuid()));
        if (mkdir(runtime.constData(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
}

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
    case zorvik::Command::Keygen: return QStringLiteral("keygen");
    case zorvik::Command::Session: return line.words.first();
    default: return QStringLiteral("window");
    }
}

int RunWindowOrSession(int argc, char **argv, const zorvik::CommandLine &line)
{
    bool headless = false;
    if (!DisplayAvailable()) {
        if (line.words.isEmpty()) {
            std::fprintf(stderr,
                         "zorvik: no display found. Start it on a desktop, or give a session word\n"
                         "(GO, SEND or RECEIVE) to run one session without a window.\n");
            return zorvik::ExitUsage;
        }
        // A command-line session on a machine without a display.
        UseOffscreenPlatform();
        headless = true;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvik"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        headless = true;

    zorvik::TForm1 form(line.words, headless);
    form.FormCreate();
    if (form.exitRequested())
        return form.exitCode();
    if (headless && form.station().Arguments.size() != 1) {
        std::fprintf(stderr, "zorvik: without a display give exactly one session word (GO, SEND or RECEIVE).\n");
        return zorvik::ExitUsage;
    }
    if (!headless) {
        form.show();
        // Started as a tray icon: the window goes away at the first second.
        if (form.startsInTray())
            QTimer::singleShot(1000, &form, [&form] { form.hideAtStart(); });
    }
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
    if (!line.stationDir.isEmpty() && ::chdir(QFile::encodeName(line.stationDir).constData()) != 0) {
        Print(stderr, QStringLiteral("zorvik: station directory %1: %2\n")
                          .arg(line.stationDir, QString::fromLocal8Bit(std::strerror(errno))));
        return zorvik::ExitUsage;
    }
    const QString stationDir = QDir::currentPath();

    zorvik::InstanceLock lock;
    if (!zorvik::IsReadOnly(line.command) && !lock.acquire(stationDir, LockMode(line))) {
        Print(stderr, (lock.error().isEmpty()
                           ? zorvik::AnotherInstanceMessage(stationDir, lock.holderPid(), lock.holderMode())
                           : QStringLiteral("zorvik: ") + lock.error()) +
                          QLatin1Char('\n'));
        return zorvik::ExitRefused;
    }
    switch (line.command) {
    case zorvik::Command::CheckConfig: {
        QCoreApplication app(argc, argv);
        return zorvik::RunCheckConfig(stationDir, line.connect);
    }
    case zorvik::Command::Status: return zorvik::RunStatusCommand(stationDir);
    case zorvik::Command::Keygen: return zorvik::RunKeygen(stationDir, line.force);
    case zorvik::Command::Daemon:
    case zorvik::Command::SetPassword: {
        UseOffscreenPlatform();
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("zorvik"));
        QApplication::setQuitOnLastWindowClosed(false);
        return line.command == zorvik::Command::Daemon ? zorvik::RunDaemon() : zorvik::RunSetPassword();
    }
    default: return RunWindowOrSession(argc, argv, line);
    }
}
