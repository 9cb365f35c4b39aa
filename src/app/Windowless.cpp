/*
 * Decides whether a start shows a window and, for the others, runs the command and returns its
 * exit status. main asks ShowsWindow first and calls RunWithoutWindow when it says no, so a
 * session or a plain start arrives here only when no display was found.
 */
#include "app/Windowless.h"

#include "app/Authorize.h"
#include "app/CheckConfig.h"
#include "app/CommandLineSession.h"
#include "app/Daemon.h"
#include "app/HeldCommands.h"
#include "app/Keygen.h"
#include "app/NewStation.h"
#include "app/SetPassword.h"
#include "app/StatusCommand.h"
#include "platform/Failure.h"

#include <QCoreApplication>

#include <cstdio>

namespace zorvik {

namespace {

// Qt's offscreen platform draws nowhere: a start with it has no display.
bool DisplayAvailable()
{
    // Qt's own setting is looked at first: "offscreen" means no display even where DISPLAY is set,
    // while another non-empty value such as "xcb" counts as a display without DISPLAY.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen"))
        return false;
    return !platform.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

bool ShowsWindow(const CommandLine &line)
{
    return (line.command == Command::Window || line.command == Command::Session) && DisplayAvailable();
}

int RunWithoutWindow(int argc, char **argv, const CommandLine &line, const QString &stationDir)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvik"));
    switch (line.command) {
    case Command::CheckConfig: return RunCheckConfig(stationDir, line.connect);
    case Command::Status: return RunStatusCommand(stationDir, line.json);
    case Command::Held: return RunHeldList(stationDir);
    case Command::Release: return RunReleaseHeld(stationDir, line.heldId);
    case Command::Drop: return RunDropHeld(stationDir, line.heldId);
    case Command::NewStation: return RunNewStation(stationDir);
    case Command::Keygen: return RunKeygen(stationDir, line.force);
    case Command::SetPassword: return RunSetPassword();
    case Command::Daemon: return RunDaemon();
    case Command::Authorize: return RunAuthorize(line.browser);
    case Command::SetOAuthSecret: return RunSetOAuthSecret();
    case Command::Session:
        // One run without a window carries out one session, so no word or several words end as a
        // usage error before anything starts.
        if (line.words.size() != 1) {
            std::fprintf(stderr, "zorvik: without a display give exactly one session word (GO, SEND or RECEIVE).\n");
            return ExitUsage;
        }
        return RunCommandLineSession(line.words);
    // main answers Help and Version before it gets this far; Window arrives here for want of a
    // display. These leave the switch for the message below.
    case Command::Window:
    case Command::Help:
    case Command::Version: break;
    }
    std::fprintf(stderr, "zorvik: no display found. Start it on a desktop, or give a session word\n"
                         "(GO, SEND or RECEIVE) to run one session without a window.\n");
    return ExitUsage;
}

} // namespace zorvik
