#include "support/ScriptedServer.h"

namespace zorvik::test {

ScriptedServer::ScriptedServer(QByteArray greeting) : greeting_(std::move(greeting))
{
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
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        while (socket->canReadLine()) {
            QByteArray line = socket->readLine();
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            received.append(line);
            const Answer answer = onLine ? onLine(line) : Answer{};
            if (!answer.reply.isEmpty())
                socket->write(answer.reply);
            if (answer.close) {
                socket->flush();
                socket->disconnectFromHost();
                return;
            }
        }
    });
}

void SmtpScript::attach(ScriptedServer &server)
{
    server.onLine = [this](const QByteArray &line) -> ScriptedServer::Answer {
        if (inData) {
            if (line == ".") {
                inData = false;
                messages.append(current);
                current.clear();
                if (silentAfterData)
                    return {};
                return {dataEndReply};
            }
            current += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
            if (dropInData && current.size() > 200)
                return {{}, true};
            return {};
        }
        if (line.startsWith("HELO") || line.startsWith("EHLO"))
            return {"250 hello\r\n"};
        if (line == "RSET")
            return {"250 ok\r\n"};
        if (line.startsWith("MAIL FROM:"))
            return {mailReply};
        if (line.startsWith("RCPT TO:")) {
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

} // namespace zorvik::test
