#pragma once

namespace zorvik {

// --daemon: the AutoDIAL plan in the current station directory without a
// window. SIGTERM and SIGINT let a running session stop at its next safe
// point and end the process with 0; SIGHUP reads the settings files again;
// SIGUSR1 starts a session now. Needs a QApplication (offscreen).
int RunDaemon();

} // namespace zorvik
