#pragma once

#include "platform/LineTransport.h"
#include "platform/ProtocolError.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

namespace zorvik {

// What the SMTP client tells its user while it works.
class SmtpEvents {
public:
    virtual ~SmtpEvents() = default;
    virtual void smtpHostResolved() {}
    virtual void smtpInvalidHost() {}
    virtual void smtpConnected() {}
    // The connection is now under TLS after STARTTLS (port 587).
    virtual void smtpTlsStarted() {}
    // The login (AUTH) begins: a refusal from here on is the login's.
    virtual void smtpLoginStarted() {}
    virtual void smtpConnectionFailed() {}
    virtual void smtpDisconnected() {}
    virtual void smtpSendStart() {}
    virtual void smtpRecipientRefused(const QString &recipient) { (void)recipient; }
    virtual void smtpHeaderIncomplete() {}
    virtual void smtpPacketSent(qint64 sent, qint64 total) { (void)sent, (void)total; }
    virtual void smtpFailure() {}
    virtual void smtpStatus(const QString &text) { (void)text; }
};

// The submission ports: TLS from the first byte, and STARTTLS required.
constexpr quint16 SmtpTlsPort = 465;
constexpr quint16 SmtpStartTlsPort = 587;

// The login (user and password) is used for AUTH on ports 465 and 587;
// with tokens set (OAuth2) on every port, after STARTTLS where the server
// offers it. Pipelining sends the commands of a message together.
struct SmtpSettings : ServerLogin {
    SmtpSettings() { port = 25; }
    QString heloName; // the logon name, sent after EHLO / HELO
};

// One message of a window sent without waiting (see SmtpClient::sendWindow).
struct SmtpMessage {
    QString sender;
    QStringList recipients;
    QString file; // CR LF lines
};

// The server's word on one message of a window: accepted (with the
// recipients it refused, if any), or refused as send() would have raised it.
struct SmtpOutcome {
    bool accepted = false;
    QStringList refusedRecipients;
    std::optional<ProtocolError> refusal;
};

// A small SMTP client. Port 465: TLS from the start; port 587: STARTTLS
// required; both then authenticate (PLAIN or LOGIN). Any other port speaks
// SMTP without authentication (EHLO, or HELO for a server that does not know
// EHLO). Where the server announces PIPELINING, RSET, MAIL FROM, RCPT TO and
// DATA of a message go out together. A reply of 400 or above is a
// ProtocolError with the reply's code and text: temporary for 4xx, permanent
// for 5xx. The password is never logged. With an OAuth2 login any port
// other than 465 turns on STARTTLS where offered, and the token goes out
// only under TLS or to a loopback address (OAUTHBEARER or XOAUTH2).
class SmtpClient {
public:
    // Talks over a real connection (LineChannel).
    explicit SmtpClient(SmtpEvents &events);
    // Talks over the given transport, which outlives the client.
    SmtpClient(SmtpEvents &events, LineTransport &transport);
    ~SmtpClient();

    void connectToServer(const SmtpSettings &settings);
    // Sends one message file (CR LF lines) to the recipients; returns once the
    // server accepted it. Recipients the server refuses are reported and left out.
    void send(const QString &sender, const QStringList &recipients, const QString &messageFile);
    // True when the server takes messages as BDAT chunks with the commands
    // pipelined (it offers CHUNKING and PIPELINING): then sendWindow() works.
    bool chunking() const { return pipelining_ && chunking_; }
    // Sends every message of the window as RSET, MAIL FROM, RCPT TO and one
    // BDAT n LAST chunk without waiting for any reply, reading the replies
    // that have come in between messages and the rest at the end, in the
    // order of the commands; tells each message's outcome as soon as its
    // last reply is in, in window order. A refusal concerns its own
    // message only. A lost connection or a broken reply raises (the messages
    // not told yet are not delivered as far as the client knows). The raw
    // chunk needs no dot-stuffing.
    void sendWindow(const QList<SmtpMessage> &window, const std::function<void(qsizetype, const SmtpOutcome &)> &told);
    void quit();
    void abort();
    bool connected() const { return channel_.isOpen(); }
    bool pipelining() const { return pipelining_; }
    // The connection runs under TLS (from the start or after STARTTLS).
    bool underTls() const { return tls_; }
    // The SASL mechanism of the last login (PLAIN, LOGIN, OAUTHBEARER, XOAUTH2).
    const QByteArray &loginMechanism() const { return mechanism_; }

private:
    friend class SmtpSaslExchange;
    struct Reply {
        int code = 0;
        QString text;
        QStringList lines;
    };
    Reply readReply();
    Reply command(const QByteArray &line);
    Reply expect(const QByteArray &line, int expected, const char *what);
    [[noreturn]] void refused(const QString &what, const Reply &reply, std::optional<FailureKind> kind = std::nullopt);
    void hello();
    void authenticate();
    void startTls();
    void sendData(const QString &messageFile);
    void sendChunk(const QString &messageFile, qint64 size);
    SmtpOutcome judge(const SmtpMessage &message, const QList<Reply> &replies);

    SmtpEvents &events_;
    std::unique_ptr<LineTransport> own_;
    LineTransport &channel_;
    SmtpSettings settings_;
    QStringList capabilities_;
    bool pipelining_ = false;
    bool chunking_ = false;
    bool tls_ = false;
    QByteArray mechanism_;
};

} // namespace zorvik
