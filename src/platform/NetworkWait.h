#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

namespace zorvik {

// One wait of a connection for its server: what it waits for and how long
// it may still take. The window shows a long one and cuts it short on Stop.
struct NetworkWait {
    QString peer;            // "host:port"
    QString what;            // "the server's answer"
    qint64 limitMs = 0;      // the longest this wait may take in all
    QDeadlineTimer deadline; // when it gives up
    QElapsedTimer since;     // when it began
    bool cancellable = true; // false while the answer to a message already sent is awaited
};

// Who may end the program's network waits early: the session's Stop. Asked
// before a wait and every tenth of a second during it.
class NetworkWaitStop {
public:
    virtual ~NetworkWaitStop() = default;
    virtual bool requested() const = 0;
    // Throws what ends the session; called outside any event loop.
    [[noreturn]] virtual void raise() const = 0;
};

// A session runs its connections in one thread, one wait at a time; the push
// watch waits in a thread of its own. Each thread has its own stop and wait,
// so the window shows and cuts short only the session's.
void SetNetworkWaitStop(const NetworkWaitStop *stop);
const NetworkWaitStop *CurrentNetworkWaitStop();
// The wait going on now, or nullptr.
const NetworkWait *CurrentNetworkWait();

// Held by a connection while it waits, so the window can read it.
class NetworkWaitScope {
public:
    explicit NetworkWaitScope(const NetworkWait &wait);
    ~NetworkWaitScope();
    NetworkWaitScope(const NetworkWaitScope &) = delete;
    NetworkWaitScope &operator=(const NetworkWaitScope &) = delete;

private:
    const NetworkWait *outer_;
};

// While one lives, no wait is cut short: the end of a message has gone out,
// and only its answer tells whether the server took it. Given up, the message
// would be sent a second time by the next session.
class AnswerMustArrive {
public:
    AnswerMustArrive();
    ~AnswerMustArrive();
    AnswerMustArrive(const AnswerMustArrive &) = delete;
    AnswerMustArrive &operator=(const AnswerMustArrive &) = delete;
    static bool held();
};

} // namespace zorvik
