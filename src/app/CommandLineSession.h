#pragma once

#include <QStringList>

namespace zorvik {

// zorvik GO|SEND|RECEIVE without a window: the station's start-up, then one
// session (on a dial-up link the entry is dialled first and the session
// starts once it is up), then the end with the session's exit status. A
// dial that does not come up ends the run with 75. Needs a QCoreApplication.
int RunCommandLineSession(const QStringList &words);

} // namespace zorvik
