#pragma once

#include "platform/SmtpClient.h"

#include <QStringList>

#include <memory>

namespace zorvik {

class StationCore;

// The SMTP connection of a session's sending stages: opened when the first
// message goes, kept for every later message of the session (RSET between,
// the envelope pipelined where the server offers it) and closed with QUIT
// once at the end. A failure that breaks it leaves it closed; a later stage
// with something to send opens it again. The client's events become the
// station's status texts and log lines.
class SendConnection {
public:
    explicit SendConnection(StationCore &station);
    // Talks over the given transport, which outlives the connection.
    SendConnection(StationCore &station, LineTransport &transport);
    ~SendConnection(); // a connection still open is dropped
    SendConnection(const SendConnection &) = delete;
    SendConnection &operator=(const SendConnection &) = delete;

    // The client, connected with these settings first when it is not.
    SmtpClient &open(const SmtpSettings &settings);
    bool isOpen() const;
    // The recipients the server refused since the last call.
    QStringList takeRefusedRecipients();
    // QUIT when open; never throws.
    void quit();
    // Drops the connection without a word (after a failure).
    void abort();

private:
    class Events;
    std::unique_ptr<Events> events_;
    std::unique_ptr<SmtpClient> client_;
};

} // namespace zorvik
