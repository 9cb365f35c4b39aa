/*
 * Plays mail servers over real local sockets, driven by Qt signals. ScriptedServer cuts the
 * incoming bytes into lines, passes each to onLine and carries out the Answer: reply first, then
 * stream, trickle and close. SmtpScript and Pop3Script install themselves as onLine through attach
 * and keep the dialogue state in their own fields, which the test sets beforehand and reads
 * afterwards. That state belongs to the script, not to a connection, so successive connections
 * share it.
 */
#include "support/ScriptedServer.h"

#include <QTimer>

#include <memory>

namespace zorvik::test {

ScriptedServer::ScriptedServer(QByteArray greeting) : greeting_(std::move(greeting))
{
    // Port 0 lets the system choose a free port, which the test then reads through port().
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection())
            serve(socket);
    });
}

void ScriptedServer::serve(QTcpSocket *socket)
{
    ++connections;
    socket->setParent(this);
    if (!greeting_.isEmpty())
        socket->write(greeting_);
    if (!greetingTrickle.isEmpty())
        trickle(socket, greetingTrickle);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // One readyRead may bring several pipelined lines or only part of one. An unfinished line
        // stays in the socket's buffer until its line end arrives.
        while (socket->canReadLine()) {
            QByteArray line = socket->readLine();
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            received.append(line);
            const Answer answer = onLine ? onLine(line) : Answer{};
            if (!answer.reply.isEmpty())
                socket->write(answer.reply);
            if (answer.stream)
                startStream(socket, answer);
            if (const QByteArray more = trickleAfter ? trickleAfter(line) : QByteArray(); !more.isEmpty())
                trickle(socket, more);
            if (answer.close) {
                // disconnectFromHost still sends what is queued, so the client gets the reply
                // before the close. The return leaves further pipelined lines unanswered.
                socket->flush();
                socket->disconnectFromHost();
                return;
            }
        }
    });
}

void ScriptedServer::trickle(QTcpSocket *socket, const QByteArray &bytes)
{
    // As a child of the socket the timer goes when the socket does. Each call adds another timer,
    // so two matching lines give two trickles side by side.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket, bytes] {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(bytes);
    });
    timer->start(trickleMs);
}

void ScriptedServer::startStream(QTcpSocket *socket, const Answer &answer)
{
    constexpr qint64 Queue = 256 * 1024;
    auto stream = answer.stream;
    if (answer.bytesPerSecond <= 0) {
        // As fast as the client reads: the queue is topped up as it drains.
        const auto top = [socket, stream] {
            // The queue is checked before each piece, so it can pass the limit by part of one.
            // With pieces of 64000 bytes and nothing drained, four make 256000, still below
            // 262144, and a fifth is added.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < Queue) {
                const QByteArray more = stream();
                // Later bytesWritten signals call the stream again, so a finished stream has to go
                // on returning nothing.
                if (more.isEmpty())
                    return;
                socket->write(more);
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, top);
        top();
        return;
    }
    auto *timer = new QTimer(socket);
    const qint64 tickMs = 50;
    // The share of one tick: 100000 bytes a second gives 5000 every 50 ms. What a piece holds
    // beyond that waits in pending for later ticks.
    const qint64 perTick = answer.bytesPerSecond * tickMs / 1000;
    auto pending = std::make_shared<QByteArray>();
    connect(timer, &QTimer::timeout, socket, [socket, stream, perTick, pending, timer] {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > Queue)
            return;
        while (pending->size() < perTick) {
            const QByteArray more = stream();
            if (more.isEmpty()) {
                // The stream may end while bytes are still pending, so the timer stops only once
                // those have gone out too.
                if (pending->isEmpty())
                    timer->stop();
                break;
            }
            *pending += more;
        }
        socket->write(pending->left(perTick));
        pending->remove(0, std::min<qsizetype>(perTick, pending->size()));
    });
    timer->start(int(tickMs));
}

void SmtpScript::attach(ScriptedServer &server)
{
    // The lambda keeps a pointer to this script, so the script must outlive the server's use of
    // onLine.
    server.onLine = [this](const QByteArray &line) -> ScriptedServer::Answer {
        if (inData) {
            if (line == ".") {
                inData = false;
                // The message is recorded before the silent case is decided, so a test can see
                // that it arrived although the client got no answer.
                messages.append(current);
                current.clear();
                if (silentAfterData)
                    return {};
                return {dataEndReply};
            }
            // Undoes the client's dot-stuffing: "..x" is stored as ".x". The lone dot was handled
            // above, and the line end cut off on reading is put back.
            current += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
            // Counts the bytes stored so far, line ends included. A message of 200 bytes or less
            // gets through without the drop.
            if (dropInData && current.size() > 200)
                return {{}, true};
            return {};
        }
        if (line.startsWith("EHLO") && pipelining)
            return {"250-hello\r\n250 PIPELINING\r\n"};
        if (line.startsWith("HELO") || line.startsWith("EHLO"))
            return {"250 hello\r\n"};
        if (line == "RSET")
            return {"250 ok\r\n"};
        if (line.startsWith("MAIL FROM:"))
            return {mailReply};
        if (line.startsWith("RCPT TO:")) {
            // Matches any part of the line, so a bare user name is enough to refuse the recipient.
            if (!refusedRecipient.isEmpty() && line.contains(refusedRecipient))
                return {"550 5.1.1 no such user\r\n"};
            return {rcptReply};
        }
        if (line == "DATA") {
            inData = true;
            return {"354 go ahead\r\n"};
        }
        if (line == "QUIT")
            return {"221 bye\r\n", true};
        return {"502 unknown\r\n"};
    };
}

namespace {

// The message as a POP3 server sends it: lines beginning with a dot get a second one.
QByteArray Stuffed(const QByteArray &message)
{
    // Splitting at LF leaves the CR on each line, so adding LF restores the line end.
    // "a\r\n.b\r\n" splits into "a\r", ".b\r" and an empty last piece, which is removed so that no
    // blank line is added; the result is "a\r\n..b\r\n".
    QList<QByteArray> lines = message.split('\n');
    if (message.endsWith('\n'))
        lines.removeLast();
    QByteArray out;
    for (const QByteArray &line : lines)
        out += (line.startsWith('.') ? "." + line : line) + "\n";
    return out;
}

} // namespace

void Pop3Script::attach(ScriptedServer &server)
{
    server.onLine = [this](const QByteArray &line) -> ScriptedServer::Answer {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0).toUpper();
        // A missing or non-numeric argument becomes 0, which is not valid, so such a RETR, TOP or
        // DELE falls through to the -ERR at the end.
        const int n = words.value(1).toInt();
        const bool valid = n >= 1 && n <= messages.size();
        if (verb == "USER")
            return {"+OK\r\n"};
        if (verb == "PASS")
            return {refusePass ? "-ERR [AUTH] Authentication failed.\r\n" : "+OK Logged in.\r\n"};
        if (verb == "STAT") {
            if (failStat)
                return {"-ERR mailbox locked\r\n"};
            if (!statReply.isEmpty())
                return {statReply};
            return {"+OK " + QByteArray::number(messages.size()) + " 0\r\n"};
        }
        if (verb == "CAPA" && (pipelining || capa))
            return {QByteArray("+OK\r\nTOP\r\nUIDL\r\n") + (pipelining ? "PIPELINING\r\n" : "") + ".\r\n"};
        if (verb == "LIST" && words.size() == 1) {
            if (!listReply.isEmpty())
                return {listReply};
            if (!listListing.isEmpty())
                return {"+OK\r\n" + listListing + ".\r\n"};
            QByteArray listing = "+OK\r\n";
            for (int k = 1; k <= messages.size(); ++k)
                listing += QByteArray::number(k) + " " +
                           QByteArray::number(listSizes.value(k - 1, messages.at(k - 1).size())) + "\r\n";
            return {listing + ".\r\n"};
        }
        if (verb == "UIDL" && !noUidl) {
            if (!uidlReply.isEmpty())
                return {uidlReply};
            if (!uidlListing.isEmpty())
                return {"+OK\r\n" + uidlListing + ".\r\n"};
            QByteArray listing = "+OK\r\n";
            for (int k = 1; k <= messages.size(); ++k)
                listing += QByteArray::number(k) + " " + uids.value(k - 1, "uid-" + QByteArray::number(k)) + "\r\n";
            return {listing + ".\r\n"};
        }
        // A fixed reply wins over the endless message, and that one over the stored text. The
        // number must still lie within messages in each case.
        if (verb == "RETR" && valid && retrReply.contains(n))
            return {retrReply.value(n)};
        if (verb == "RETR" && valid && n == retrEndlessMessage) {
            ScriptedServer::Answer answer{"+OK\r\nFrom: endless@x.org\r\nSubject: ZORVIK endless\r\n\r\n"};
            answer.stream = [this] {
                // The limit is checked only between blocks of 64 lines of 1000 bytes, so a limit
                // of 100000 sends 128000. The header lines in the reply are not counted, and no
                // closing dot follows.
                if (retrEndless > 0 && retrEndlessSent >= retrEndless)
                    return QByteArray();
                QByteArray lines;
                for (int i = 0; i < 64; ++i)
                    lines += QByteArray(998, 'e') + "\r\n";
                retrEndlessSent += lines.size();
                return lines;
            };
            answer.bytesPerSecond = retrEndlessRate;
            return answer;
        }
        if (verb == "RETR" && valid) {
            const QByteArray body = Stuffed(messages.at(n - 1));
            // Half of the stuffed body goes out without the closing dot, then the connection
            // closes, so the client sees a message that never ended.
            if (n == dropInRetr)
                return {"+OK\r\n" + body.left(body.size() / 2), true};
            return {"+OK\r\n" + body + ".\r\n"};
        }
        if (verb == "TOP" && valid && !noTop) {
            const QByteArray message = messages.at(n - 1);
            // The four bytes added to the position keep the blank line that ends the header. The
            // line count in the command is not looked at.
            const qsizetype end = message.indexOf("\r\n\r\n");
            return {"+OK\r\n" + Stuffed(message.left(end + 4)) + ".\r\n"};
        }
        if (verb == "DELE" && valid) {
            // The number is only noted; the message stays in the list, so the numbers of the
            // others do not shift.
            deleted.append(n);
            return {"+OK\r\n"};
        }
        if (verb == "QUIT") {
            quit = true;
            return {"+OK bye\r\n", true};
        }
        return {"-ERR unknown command\r\n"};
    };
}

} // namespace zorvik::test
