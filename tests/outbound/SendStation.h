/*
 * Connects a test station to a scripted loopback server and gives tests short ways to fill export
 * rows and read back the dialogue.
 */
#pragma once

#include "config/Station.h"
#include "support/ScriptedServer.h"
#include "support/TestStation.h"

namespace zorvik::test {

// A station that sends to a scripted SMTP server on loopback, with backups on.
struct SendStation : TestStation {
    ScriptedServer server{"220 scripted ESMTP\r\n"};
    SmtpScript script;

    SendStation()
    {
        script.attach(server);
        sendAs({.host = QStringLiteral("127.0.0.1"),
                .port = QString::number(server.port()),
                .userId = QStringLiteral("zx1abc"),
                .password = QStringLiteral("never-on-the-wire"),
                .userName = QStringLiteral("Velko Z"),
                .email = QStringLiteral("zx1abc@example.org")});
    }
    // Makes an active row that is not multipart and writes its export file; packing is left to
    // CreateZips.
    void single(int row, const QString &file, const QString &to, const QByteArray &content)
    {
        station.ExportTable[row] = {QStringLiteral("1"), file, to, QStringLiteral("0")};
        write(QStringLiteral("exp/") + file, content);
    }
    // Leaves out message text: DATA, Hello, dot, QUIT gives DATA, dot, QUIT. A text line of a
    // single dot arrives doubled, so it cannot end the skipping early.
    QStringList commands() const
    {
        QStringList result;
        bool data = false;
        for (const QByteArray &line : server.received) {
            if (data) {
                data = line != ".";
                if (data)
                    continue;
            }
            result.append(QString::fromLatin1(line));
            data = line == "DATA";
        }
        return result;
    }
    bool logged(const QString &line) const { return view.memo.contains(line); }
};

} // namespace zorvik::test
