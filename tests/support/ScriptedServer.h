#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace zorvik::test {

// A mail server on 127.0.0.1 that plays a script: it greets, then answers
// each line the client sends with what onLine returns. It runs in the test's
// own thread; the client under test waits in a local event loop, which also
// serves this server.
class ScriptedServer : public QObject {
public:
    struct Answer {
        Answer(QByteArray replyBytes = {}, bool closeAfter = false) : reply(std::move(replyBytes)), close(closeAfter) {}
        QByteArray reply;   // sent as is (CR LF included by the script)
        bool close = false; // drop the connection after the reply
        // After the reply: more bytes as the client reads them, until it
        // returns nothing (a server that sends without end); at most
        // bytesPerSecond when that is above 0.
        std::function<QByteArray()> stream;
        qint64 bytesPerSecond = 0;
    };

    explicit ScriptedServer(QByteArray greeting);
    quint16 port() const { return server_.serverPort(); }

    // After the greeting: sent every trickleMs, without end (a server that
    // keeps a connection busy without ever finishing its answer).
    QByteArray greetingTrickle;
    // The same after the answer to a line, for the lines it returns bytes for.
    std::function<QByteArray(const QByteArray &line)> trickleAfter;
    int trickleMs = 1000;

    std::function<Answer(const QByteArray &line)> onLine;
    QList<QByteArray> received; // every line the client sent, without CR LF
    int connections = 0;

private:
    void serve(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, const QByteArray &bytes);
    void startStream(QTcpSocket *socket, const Answer &answer);

    QTcpServer server_;
    QByteArray greeting_;
};

// An SMTP dialogue with knobs for the faults a real server cannot be made to show.
struct SmtpScript {
    QByteArray mailReply = "250 ok\r\n";
    QByteArray rcptReply = "250 ok\r\n";
    QByteArray refusedRecipient; // this recipient gets 550
    QByteArray dataEndReply = "250 queued\r\n";
    bool dropInData = false;      // close in the middle of the message
    bool silentAfterData = false; // never answer the closing dot
    bool pipelining = false;      // EHLO announces PIPELINING
    QList<QByteArray> messages;   // the messages as received (dot-stuffing undone)

    void attach(ScriptedServer &server);

private:
    bool inData = false;
    QByteArray current;
};

// A POP3 mailbox with knobs for the faults a real server cannot be made to show.
struct Pop3Script {
    QList<QByteArray> messages; // raw messages, CR LF line ends
    bool refusePass = false;
    bool failStat = false;
    bool noTop = false;
    bool noUidl = false;
    bool pipelining = false;                    // CAPA announces PIPELINING
    bool capa = false;                          // CAPA is answered (with TOP and UIDL) even without PIPELINING
    QList<QByteArray> uids;                     // the unique id of each message; "uid-N" where missing
    QByteArray uidlListing;                     // when set: the UIDL lines instead (a broken listing)
    QList<qint64> listSizes;                    // the LIST size of each message; its true size where missing
    QByteArray listListing;                     // when set: the LIST lines instead
    QByteArray statReply, listReply, uidlReply; // when set: the answer instead (an -ERR)
    // The answer to RETR of a message instead of the message (an endless one:
    // retrEndless bytes more, in lines, sent as the client reads them).
    QHash<int, QByteArray> retrReply;
    qint64 retrEndless = 0; // 0: without end
    int retrEndlessMessage = 0;
    qint64 retrEndlessRate = 0; // bytes a second; 0: as fast as the client reads
    qint64 retrEndlessSent = 0; // what the endless message sent so far
    int dropInRetr = 0;         // message number whose RETR breaks off half way
    QList<int> deleted;         // DELE commands received
    bool quit = false;

    void attach(ScriptedServer &server);
};

} // namespace zorvik::test
