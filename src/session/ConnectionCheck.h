#pragma once

#include "config/MainSettings.h"
#include "platform/Failure.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorvik {

class ConnectionFactory;

// What a connection check tries: the servers, logon and password of
// zorvik.cfg (as saved, or as typed in the window before a save), the
// station directory (cacert.pem, the SMTP-after-POP flag file) and whether
// the station fetches mail at all.
struct ConnectionCheckSettings {
    MainSettings main;
    QString stationDir;
    bool receives = true;
    // A check gives up sooner than a session: the longest wait for any one
    // answer, and for the greeting, TLS and login together (or the session's
    // own, ZORVIK_TIME_LIMITS, where those are shorter).
    int answerMs = 15000;
    qint64 loginMs = 20000;
    // Where the clients come from; none: real connections.
    ConnectionFactory *connections = nullptr;
};

// What the check found at one server, in plain words.
struct ServerCheck {
    QString protocol; // "SMTP" or "POP3"
    QString peer;     // "host:port"; empty when no server is set
    QString outcome;  // "connected, STARTTLS, logged in as alice", "connection refused"
    // Nothing when it all worked (or the server is not used); otherwise the
    // kind of failure, which gives the exit status.
    std::optional<FailureKind> failure;

    bool ok() const { return !failure; }
    // "SMTP 127.0.0.1:587: connected, STARTTLS, logged in as alice"
    QString text() const;
};

// Connects to the SMTP and the POP3 server, logs in as a session would and
// leaves again with QUIT: nothing is sent, fetched or deleted. The POP3
// server comes first where the SMTP server wants SMTP-after-POP. The
// password never appears in an outcome. It touches nothing but the network
// and the station directory's cacert.pem and sap, so it may run on any thread.
QList<ServerCheck> CheckConnections(const ConnectionCheckSettings &settings);

// 0 when every server worked; otherwise the exit status of the most serious
// failure (75 for a server that cannot be reached now, 1 for a refused
// login or certificate, 3 for a setting that cannot be used).
int ConnectionCheckStatus(const QList<ServerCheck> &checks);

} // namespace zorvik
