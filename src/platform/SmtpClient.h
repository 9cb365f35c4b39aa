#pragma once

#include "platform/LineChannel.h"

#include <QString>
#include <QStringList>

namespace zorvik {

// What the SMTP client tells its user while it works.
class SmtpEvents {
public:
    virtual ~SmtpEvents() = default;
    virtual void smtpHostResolved() {}
    virtual void smtpInvalidHost() {}
    virtual void smtpConnected() {}
    virtual void smtpConnectionFailed() {}
    virtual void smtpDisconnected() {}
    virtual void smtpSendStart() {}
    virtual void smtpRecipientRefused(const QString &recipient) { (void)recipient; }
    virtual void smtpHeaderIncomplete() {}
    virtual void smtpPacketSent(qint64 sent, qint64 total) { (void)sent, (void)total; }
    virtual void smtpFailure() {}
    virtual void smtpStatus(const QString &text) { (void)text; }
};

struct SmtpSettings {
    QString host;
    quint16 port = 25;
    QString heloName; // the logon name, sent after HELO / EHLO
    QString user;     // for AUTH on ports 465 and 587
    QString password;
    QString caFile;   // extra trusted certificates (PEM), may be missing
    int timeoutMs = 60000;
};

// A small SMTP client. Port 465: TLS from the start; port 587: STARTTLS
// required; both then authenticate (PLAIN or LOGIN). Any other port speaks
// plain SMTP with HELO and no authentication. Every reply of 400 or above is
// a ProtocolError carrying the server's text. The password is never logged.
class SmtpClient {
public:
    explicit SmtpClient(SmtpEvents &events);

    void connectToServer(const SmtpSettings &settings);
    // Sends one message file (CR LF lines) to the recipients; returns once the
    // server accepted it. Recipients the server refuses are reported and left out.
    void send(const QString &sender, const QStringList &recipients, const QString &messageFile);
    void quit();
    void abort();
    bool connected() const { return channel_.isOpen(); }

private:
    struct Reply {
        int code = 0;
        QString text;
        QStringList lines;
    };
    Reply readReply();
    Reply command(const QByteArray &line);
    Reply expect(const QByteArray &line, int expected, const char *what);
    void extendedHello(QStringList &capabilities);
    void authenticate(const QStringList &capabilities);
    void sendData(const QString &messageFile);

    SmtpEvents &events_;
    SmtpSettings settings_;
    LineChannel channel_;
};

} // namespace zorvik
