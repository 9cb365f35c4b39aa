#pragma once

#include "session/SessionState.h"

#include <QString>
#include <QStringList>

namespace zorvik {

class Station;

// The one busy state, held for as long as a session runs: set when it is
// made, cleared by release() or, whichever way the session is left, when it
// goes out of scope. A window or daemon never refuses every later session
// because one ended in a way nobody foresaw.
class BusyHold {
public:
    explicit BusyHold(SessionState &sessions) : sessions_(sessions) { sessions_.busy_ = true; }
    ~BusyHold() { release(); }
    BusyHold(const BusyHold &) = delete;
    BusyHold &operator=(const BusyHold &) = delete;

    void release() noexcept { sessions_.busy_ = false; }

private:
    SessionState &sessions_;
};

// The export locks of one session. lock() notes every row's lock file before
// it creates them, so release() removes what this process created even when
// the export table was read anew since or locking broke off half way; the
// BBS's own locks stay. Released at the latest when it goes out of scope.
class ExportLockHold {
public:
    explicit ExportLockHold(Station &station) : station_(station) {}
    ~ExportLockHold() { release(); }
    ExportLockHold(const ExportLockHold &) = delete;
    ExportLockHold &operator=(const ExportLockHold &) = delete;

    // Raises what LockExports raises; the locks made so far stay held.
    void lock();
    bool held() const { return held_; }
    // Never raises: why a lock could not be removed, or "" when all went.
    QString release() noexcept;

private:
    Station &station_;
    QStringList paths_;
    bool held_ = false;
};

} // namespace zorvik
