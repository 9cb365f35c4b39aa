/*
 * Holds one SMTP client together with the object that receives its events. open() connects only
 * when the client is not connected, so further calls reuse the connection. Events turn into log
 * lines and status panel texts, while refused recipients collect in a list until
 * takeRefusedRecipients() empties it. quit() ends an open connection in good order, and abort(),
 * which the destructor also calls, drops it.
 */
#include "outbound/SendConnection.h"

#include "core/StationCore.h"
#include "core/Log.h"

namespace zorvik {

class SendConnection::Events : public SmtpEvents {
public:
    explicit Events(StationCore &station) : s(station) {}

    void smtpHostResolved() override { status(QStringLiteral("Host resolved")); }
    void smtpInvalidHost() override { WriteLog(s, QStringLiteral("Invalid SMTP Host!")); }
    void smtpConnected() override { status(QStringLiteral("Connected")); }
    void smtpConnectionFailed() override { WriteLog(s, QStringLiteral("SMTP Connection Failed")); }
    void smtpDisconnected() override { status(QStringLiteral("Disconnected")); }
    void smtpSendStart() override { status(QStringLiteral("Sending message")); }
    void smtpRecipientRefused(const QString &recipient) override
    {
        WriteLog(s, QStringLiteral("Recipient \"%1\" not found.").arg(recipient));
        refused.append(recipient);
    }
    void smtpHeaderIncomplete() override { WriteLog(s, QStringLiteral("Header incomplete.")); }
    void smtpFailure() override { s.view.setStatusPanel(1, QStringLiteral("Failure")); }
    void smtpStatus(const QString &text) override { status(text); }
    void smtpPacketSent(qint64 sent, qint64 total) override
    {
        s.view.setStatusPanel(1, QStringLiteral("%1 bytes of %2 send.").arg(sent).arg(total));
        // Whole percent: 512 of 2048 bytes gives 25. A total of 0 shows 0 instead of dividing by
        // zero.
        s.view.setProgress(total > 0 ? int(sent * 100 / total) : 0);
        s.view.processEvents();
    }

    QStringList refused;

private:
    void status(const QString &text)
    {
        s.view.setStatusPanel(1, text);
        s.view.processEvents();
    }

    StationCore &s;
};

// The client is given a reference to the events object, so events_ has to exist first and go last;
// the order of the two members in the class ensures both.
SendConnection::SendConnection(StationCore &station)
    : events_(std::make_unique<Events>(station)), client_(station.connections->smtpClient(*events_))
{
}

SendConnection::SendConnection(StationCore &station, LineTransport &transport)
    : events_(std::make_unique<Events>(station)), client_(std::make_unique<SmtpClient>(*events_, transport))
{
}

SendConnection::~SendConnection()
{
    abort();
}

SmtpClient &SendConnection::open(const SmtpSettings &settings)
{
    if (!client_->connected())
        client_->connectToServer(settings);
    return *client_;
}

bool SendConnection::isOpen() const
{
    return client_->connected();
}

QStringList SendConnection::takeRefusedRecipients()
{
    // Leaves an empty list behind, so a recipient refused for one message is not reported again
    // for the next.
    return std::exchange(events_->refused, {});
}

void SendConnection::quit()
{
    if (!client_->connected())
        return;
    try {
        client_->quit();
    } catch (const std::exception &) {
        // Everything sent was accepted before; the connection ends either way.
        client_->abort();
    }
}

void SendConnection::abort()
{
    client_->abort();
}

} // namespace zorvik
