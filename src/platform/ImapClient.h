#pragma once

#include "platform/LineTransport.h"
#include "platform/MessageBounds.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace zorvik {

class ImapEvents {
public:
    virtual ~ImapEvents() = default;
    virtual void imapStatus(const QString &text) { (void)text; }
    // The connection stands (under TLS on port 993); the greeting comes next.
    virtual void imapConnected() {}
    // STARTTLS has taken the connection under TLS.
    virtual void imapTlsStarted() {}
    // The credentials go out: a refusal from here on is the login's.
    virtual void imapLoginStarted() {}
};

// The port of IMAP with TLS from the first byte, and the one where TLS must
// be started before the login.
constexpr quint16 ImapTlsPort = 993;
constexpr quint16 ImapStartTlsPort = 143;

struct ImapSettings : ServerLogin {
    ImapSettings() { port = ImapStartTlsPort; }
};

// What SELECT or EXAMINE told of a folder. A UID names the same message as
// long as the folder's UIDVALIDITY stays the same.
struct ImapFolder {
    quint32 uidValidity = 0;
    quint32 exists = 0;
    quint32 uidNext = 0;
    bool readOnly = false;
};

// A small IMAP4rev1 client over a line transport: CAPABILITY, STARTTLS,
// LOGIN (AUTHENTICATE PLAIN where LOGIN is disabled; AUTHENTICATE
// OAUTHBEARER or XOAUTH2 where the settings carry tokens), SELECT/EXAMINE, UID
// SEARCH, UID FETCH, UID STORE, EXPUNGE/UID EXPUNGE, UID MOVE/COPY, NOOP,
// IDLE, LOGOUT. Port 993 is TLS from the start; on any other port TLS is
// started where the server offers it, and on 143 the login waits for it.
// A fetched message goes straight to a file as it comes; the size the server
// announced for it (its literal) is the exact bound of what is read, so no
// message is held in memory and none can run on. Failures are
// ProtocolErrors with the server's text (a refused login is permanent unless
// the server says it is for now, NO is temporary, BAD permanent); the
// password never appears in one.
class ImapClient {
public:
    // Talks over a real connection (LineChannel).
    explicit ImapClient(ImapEvents &events);
    // Talks over the given transport, which outlives the client.
    ImapClient(ImapEvents &events, LineTransport &transport);
    ~ImapClient();

    void connectAndLogin(const ImapSettings &settings);
    // The server named this capability (after the login: what it offers then).
    bool offers(const QByteArray &capability) const;
    // How the last login went: LOGIN, PLAIN, OAUTHBEARER or XOAUTH2.
    const QByteArray &loginMechanism() const { return mechanism_; }

    // SELECT: the folder opened for changes; EXAMINE: for reading only.
    ImapFolder select(const QString &folder);
    ImapFolder examine(const QString &folder);
    // The folder as the server last told of it (EXISTS and EXPUNGE follow it).
    const ImapFolder &folder() const { return folder_; }

    // UID SEARCH with the given criteria ("ALL", "SUBJECT ZORVIK"), in
    // ascending order.
    QList<quint32> uidSearch(const QByteArray &criteria);
    // The size of each message as the server counts it (RFC822.SIZE), by
    // UID; a UID the folder does not hold has none.
    QHash<quint32, qint64> sizes(const QList<quint32> &uids);
    // The message's header, as far as one header line may go; empty when the
    // folder holds no message of that UID.
    QByteArray header(quint32 uid);
    // Writes the message (BODY.PEEK[], so it stays unseen) to the file, CR LF
    // line ends; false when the folder holds no message of that UID. The
    // literal's announced size is held against the bounds before a byte of
    // it is read: past the maximum message size, or far past the listed
    // size, is a failure that is pastBound(); beforeWrite is asked once with
    // the whole size. A failure inside the fetch leaves the connection out of
    // step: it is aborted (connect again to go on).
    bool fetch(quint32 uid, const QString &file, const MessageBounds &bounds = {});
    // \Deleted on the messages (UID STORE +FLAGS.SILENT).
    void markDeleted(const QList<quint32> &uids);
    // Removes the messages marked \Deleted among uids: UID EXPUNGE where the
    // server offers UIDPLUS; else EXPUNGE, but only when no other message of
    // the folder is marked (EXPUNGE would take it too): then the failure
    // names them and nothing is expunged.
    void expunge(const QList<quint32> &uids);
    // Into another folder: UID MOVE where offered, else UID COPY, \Deleted
    // and expunge as above.
    void move(const QList<quint32> &uids, const QString &folder);
    // NOOP: true when the folder has grown since the client last asked.
    bool noop();

    // IDLE: waits for the server's go-ahead; false when it has no IDLE.
    bool idle();
    // In IDLE: true as soon as the folder has grown, false after ms without
    // news. A lost connection is a failure.
    bool waitForNews(qint64 ms);
    // Ends IDLE (DONE) and reads its completion.
    void done();

    void logout();
    void abort();
    bool connected() const { return channel_.isOpen(); }

    // The seen-list key of a message in a folder of this UIDVALIDITY.
    static QByteArray key(quint32 uidValidity, quint32 uid);
    // "1:3,7" for sorted UIDs.
    static QByteArray uidSet(QList<quint32> uids);

private:
    friend class ImapSaslExchange;
    struct Reply;
    // Sends "tag command"; returns the tag.
    QByteArray send(const QByteArray &line);
    // Reads up to the command's tagged completion; untagged responses on the
    // way are taken in. fetched: where the message of UID wanted goes.
    Reply finish(const QByteArray &tag, QFile *fetched, quint32 wanted);
    Reply command(const QByteArray &line, QFile *fetched = nullptr, quint32 wanted = 0);
    // The same, and a completion other than OK is a failure.
    Reply expect(const QByteArray &line, const char *what, QFile *fetched = nullptr, quint32 wanted = 0);
    // One response, its literals within it; a literal of a message body goes
    // to the file.
    QByteArray readResponse(QFile *fetched, bool *streamed = nullptr);
    bool readLiteral(qint64 size, const std::function<void(const QByteArray &)> &sink);
    void streamLiteral(qint64 size, QFile &out);
    // The literal of a message body against the fetch's bounds.
    void checkBody(qint64 size);
    [[noreturn]] void outOfTurn(const QByteArray &response);
    void takeUntagged(const QByteArray &response, Reply &reply);
    ImapFolder open(const QString &folder, bool readOnly);
    void login(bool underTls);
    QByteArray astring(const QString &text, const char *what);
    // Stops waiting when the folder grows.
    void noteNews();
    [[noreturn]] void refused(const char *what, const QByteArray &completion, bool login = false);
    ProtocolError refusal(const char *what, const QByteArray &completion, bool login) const;

    ImapEvents &events_;
    std::unique_ptr<LineTransport> own_;
    LineTransport &channel_;
    ImapSettings settings_;
    QSet<QByteArray> capabilities_;
    QByteArray mechanism_;
    int capabilityLists_ = 0; // how many times the server has named them
    ImapFolder folder_;
    quint32 knownExists_ = 0;
    bool news_ = false;
    int tag_ = 0;
    QByteArray idleTag_;
    const MessageBounds *bounds_ = nullptr; // of the fetch under way
    quint32 fetching_ = 0;                  // its UID
    QByteArray carry_;                      // read past a literal's end: the start of the next line
    bool carryComplete_ = false;
};

} // namespace zorvik
