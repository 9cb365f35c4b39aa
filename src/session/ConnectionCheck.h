#pragma once

#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "platform/Failure.h"

#include <QList>
#include <QString>

#include <optional>

namespace zorvik {

class ConnectionFactory;

// What a connection check tries: the servers, logon and password of
// zorvik.cfg (as saved, or as typed in the window before a save), the
// station directory (cacert.pem, the SMTP-after-POP flag file), whether
// the station fetches mail at all, and how: by POP3, or by IMAP from a
// folder (import.cfg; INBOX when it names none).
struct ConnectionCheckSettings {
    MainSettings main;
    QString stationDir;
    bool receives = true;
    MailProtocol receiveProtocol = MailProtocol::Pop3;
    QString folder;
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
    QString protocol; // "SMTP", "POP3" or "IMAP"
    QString peer;     // "host:port"; empty when no server is set
    QString outcome;  // "connected, STARTTLS, logged in as alice", "connection refused"
    // Nothing when it all worked (or the server is not used); otherwise the
    // kind of failure, which gives the exit status.
    std::optional<FailureKind> failure;

    bool ok() const { return !failure; }
    // "SMTP 127.0.0.1:587: connected, STARTTLS, logged in as alice"
    QString text() const;
};

// Connects to the SMTP server and to the server the station receives from
// (POP3, or IMAP where import.cfg chooses it), logs in as a session would and
// leaves again: nothing is sent, fetched, flagged or deleted. At an IMAP
// server the folder the station fetches is opened read-only (EXAMINE) and its
// messages counted. The receive server comes first where the SMTP server
// wants SMTP-after-POP. The password never appears in an outcome. It touches
// nothing but the network and the station directory's cacert.pem, sap and
// OAuth2 files, so it may run on any thread.
QList<ServerCheck> CheckConnections(const ConnectionCheckSettings &settings);

// 0 when every server worked; otherwise the exit status of the most serious
// failure (75 for a server that cannot be reached now, 1 for a refused
// login or certificate, 3 for a setting that cannot be used).
int ConnectionCheckStatus(const QList<ServerCheck> &checks);

} // namespace zorvik
