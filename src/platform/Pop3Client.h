#pragma once

#include "platform/LineTransport.h"
#include "platform/MessageBounds.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace zorvik {

class Pop3Events {
public:
    virtual ~Pop3Events() = default;
    virtual void pop3Status(const QString &text) { (void)text; }
    // The connection stands (under TLS on port 995); the greeting comes next.
    virtual void pop3Connected() {}
    // The connection is now under TLS after STLS (an OAuth2 login).
    virtual void pop3TlsStarted() {}
    // USER and PASS (or AUTH) go out: a refusal from here on is the login's.
    virtual void pop3LoginStarted() {}
};

// One line of a UIDL listing: the message number in this session and the
// server's unique id of the message, which stays the same across sessions.
struct Pop3Uid {
    int number = 0;
    QByteArray uid;
    bool operator==(const Pop3Uid &other) const = default;
};

// One line of a LIST listing: the message number and its size as the server
// counts it.
struct Pop3Size {
    int number = 0;
    qint64 octets = 0;
    bool operator==(const Pop3Size &other) const = default;
};

// The port of POP3 with TLS from the first byte.
constexpr quint16 Pop3TlsPort = 995;

struct Pop3Settings : ServerLogin {
    Pop3Settings() { port = 110; }
};

// A small POP3 client: USER/PASS, STAT, UIDL, RETR, TOP, DELE, QUIT. Port
// 995 is TLS from the start. A retrieved message goes straight to a file,
// with the dot-stuffing undone, so no message is held in memory. Where the
// server offers PIPELINING (CAPA), a DELE goes out together with the next
// command and the RETR of the message to come goes out before the message in
// hand is read; replies are read in the order of the commands. Failures are
// ProtocolErrors with the server's text (a refused login is permanent, the
// rest temporary unless the server says otherwise); the password never
// appears in one. With an OAuth2 login (tokens set) the client asks CAPA,
// turns on STLS where offered (any port but 995) and logs in by SASL AUTH
// (RFC 5034) with OAUTHBEARER or XOAUTH2; the token goes out only under TLS
// or to a loopback address.
class Pop3Client {
public:
    // Talks over a real connection (LineChannel).
    explicit Pop3Client(Pop3Events &events);
    // Talks over the given transport, which outlives the client.
    Pop3Client(Pop3Events &events, LineTransport &transport);
    ~Pop3Client();

    void connectAndLogin(const Pop3Settings &settings);
    // The number of messages. A refusal is a temporary failure with the reply.
    int stat();
    // The size of every message (LIST); count is what STAT said, for the
    // listing's deadline. A refusal is a temporary failure with the reply.
    QList<Pop3Size> list(int count);
    // The unique id of every message (UIDL); nothing when the server has no
    // UIDL: it says so in its CAPA listing, or, having no CAPA, refuses UIDL.
    // A refusal by a server whose CAPA lists UIDL is a temporary failure.
    std::optional<QList<Pop3Uid>> uidl(int count = 0);
    // Writes message n to the file, CR LF line ends. next (when above 0) is
    // the message retrieved after this one: where the server has offered
    // PIPELINING its RETR goes out now, so it comes while n is handled.
    // A message sent ahead and then not retrieved is read and passed over
    // before the next command's reply.
    // A message past its bounds or its deadline raises a failure that is
    // pastBound(): the connection is out of step after it (abort, reconnect).
    void retrieve(int n, const QString &file, int next = 0, const MessageBounds &bounds = {});
    // The header of message n, or false when the server has no TOP.
    bool top(int n, QByteArray &header);
    // The headers of messages first..last. A server that offers PIPELINING
    // gets the commands in one go; empty when the server has no TOP.
    QList<QByteArray> topRange(int first, int last);
    // Marks message n for deletion (done by the server at QUIT).
    void dele(int n);
    // QUIT: the server removes the messages marked for deletion.
    void quit();
    void abort();
    bool connected() const { return channel_.isOpen(); }
    // Commands go out ahead (asked of the server at the first DELE or TOP range).
    bool pipelined() const { return pipelining_.value_or(false); }
    // The connection runs under TLS (port 995, or after STLS).
    bool underTls() const { return tls_; }
    // The login's mechanism: USER for USER/PASS, else the SASL mechanism.
    const QByteArray &loginMechanism() const { return mechanism_; }

private:
    friend class Pop3SaslExchange;
    // A command sent ahead whose reply is still to be read.
    struct Sent {
        enum class Kind { Dele, Retr } kind;
        int n;
        bool operator==(const Sent &other) const = default;
    };

    // Sends the line (after the DELEs waiting to go) and returns its reply.
    QByteArray exchange(const QByteArray &line);
    // Reads the reply to a command sent ahead: a refused DELE is kept, a
    // message sent ahead but not wanted is read and dropped.
    void answer(const Sent &sent);
    // The lines of a message after its +OK, to out (nothing when null).
    void receiveBody(int n, const QByteArray &reply, QFile *out, const MessageBounds &bounds = {});
    // The lines of a listing (UIDL, LIST) after its +OK, bounded in size and time.
    QList<QByteArray> readListing(int count, const char *what);
    // The lines of a LIST or UIDL listing after its +OK, read into their fields.
    QList<Pop3Size> sizesListed(int count);
    QList<Pop3Uid> uidsListed(int count);
    ProtocolError uidlRefused(const QByteArray &reply) const;
    // Throws the refusal of a DELE sent ahead, if one came.
    void raiseDeleRefusal();
    // exchange, and a reply other than +OK is a failure.
    QByteArray command(const QByteArray &line, const char *what);
    template <class Sink>
    void readMultiLine(Sink &&sink);
    QByteArray readHeader();
    bool pipelining();
    // CAPA before the login: the lines of the listing, nothing when refused.
    QList<QByteArray> capabilities();
    void signInWithToken();

    Pop3Events &events_;
    std::unique_ptr<LineTransport> own_;
    LineTransport &channel_;
    Pop3Settings settings_;
    std::optional<bool> pipelining_; // whether PIPELINING may be used; unknown until CAPA was asked
    int capaUidl_ = -1;              // CAPA lists UIDL: 1; lists no UIDL: 0; no CAPA: -1
    QByteArray waiting_;             // DELE commands not sent yet
    QList<Sent> unanswered_;         // in the order of their replies (DELEs in waiting_ too)
    std::optional<ProtocolError> deleRefusal_;
    bool tls_ = false;
    QByteArray mechanism_;
};

} // namespace zorvik
