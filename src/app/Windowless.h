#pragma once

#include "app/CommandLine.h"

namespace zorvik {

// True when this start of the program shows the window: no command option,
// and a display to show it on (a session word on a desktop runs its session
// in the window). Every other start runs without a window.
bool ShowsWindow(const CommandLine &line);

// The front end of every run without a window (the daemon, a command-line
// session, --status, --check-config, --set-password, --keygen): on a
// QCoreApplication, in the station directory already chosen, with the view
// that prints to the terminal or the journal. No widget is made and no
// display is needed. Returns the exit status.
int RunWithoutWindow(int argc, char **argv, const CommandLine &line, const QString &stationDir);

} // namespace zorvik
