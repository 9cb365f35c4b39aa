#include "app/CommandLineSession.h"

#include "app/ConsoleView.h"
#include "app/Startup.h"
#include "config/Station.h"
#include "core/Log.h"
#include "schedule/DialUpLink.h"
#include "schedule/ScheduleHost.h"
#include "session/SessionState.h"

#include <QCoreApplication>
#include <QTimer>

namespace zorvik {

int RunCommandLineSession(const QStringList &words)
{
    ConsoleView view(false, QStringLiteral("ZORVIK: "));
    Station station(view);
    station.Arguments = words;
    SessionState sessions;
    ScheduleHost host(station, sessions);
    // A settings file start-up cannot read is shown; the session reads it
    // again and ends with its own exit status.
    bool started = true;
    host.guarded([&] { started = StartUpStation(station); });
    if (!started)
        return ExitFailed;
    bool dialled = false;
    bool ended = false;
    // Whatever ended the run, what ZORVIK dialled is hung up before the program ends.
    const auto end = [&](int status) {
        if (ended)
            return;
        ended = true;
        sessions.endWith(status);
        host.Timer1->stop();
        host.Timer2->stop();
        host.guarded([&] { HangUpOwnConnection(station); });
        QCoreApplication::exit(status);
    };
    host.scheduler().onSessionEnded = [&](SessionOutcome outcome) {
        if (outcome != SessionOutcome::AlreadyRunning)
            end(ExitStatusOf(outcome));
    };
    host.beforeTick = [&] {
        if (dialled && !host.scheduler().state().dialPending() && !sessions.busy() && !ended) {
            WriteLog(station, QStringLiteral("ERROR: The dial-up connection did not come up. Ending."));
            end(ExitTemporary);
        }
        return !ended;
    };
    host.start();
    // The session starts from the event loop, so that its end can end the loop.
    QTimer::singleShot(0, &host, [&] {
        if (station.PermanentLink) {
            host.scheduler().runSession();
            return;
        }
        // The scheduler presses GO once the link is up.
        dialled = true;
        host.guarded([&] { Dial(station); });
        host.scheduler().awaitDialledSession();
    });
    return QCoreApplication::exec();
}

} // namespace zorvik
