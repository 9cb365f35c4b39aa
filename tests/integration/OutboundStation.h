/*
 * Prepares a sending station for tests that mail through a MailStack. The constructor gives it
 * alice's login and the stack's SMTP port, so the stack has to exist first; row then fills one
 * line of the export table and writes the matching file under exp. ExportMessages supplies file
 * contents whose message numbers carry a tag, which keeps files apart.
 */
#pragma once

#include "support/MailStack.h"
#include "support/TestStation.h"

namespace zorvik::test {

// A station whose mail goes to a real server on 127.0.0.1.
struct OutboundStation : TestStation {
    explicit OutboundStation(const MailStack &stack, quint16 smtpPort = 0)
    {
        sendAs({.host = QStringLiteral("127.0.0.1"),
                .port = QString::number(smtpPort ? smtpPort : stack.smtpPort),
                .userId = QStringLiteral("alice"),
                .password = QStringLiteral("alice-pw"),
                .userName = QStringLiteral("Station A"),
                .email = QStringLiteral("alice@localhost")});
    }
    void row(int i, const QString &file, const QString &to, bool multipart, const QByteArray &content)
    {
        station.ExportTable[i] = {QStringLiteral("1"), file, to, multipart ? QStringLiteral("1") : QStringLiteral("0")};
        write(QStringLiteral("exp/") + file, content);
    }
};

// A realistic export file of `count` messages of about `size` characters each.
inline QByteArray ExportMessages(int count, int size, const char *tag = "A")
{
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        text += "SB ALL @ WW < TE1ABC $" + QByteArray(tag) + QByteArray::number(i) + "\r\n";
        text += "Bulletin " + QByteArray::number(i) + "\r\n";
        text += "R:261222/0239Z @:TE1BBS.TST.EU #:" + QByteArray::number(100 + i) + " [Testcity] $:" + QByteArray(tag) +
                QByteArray::number(i) + "\r\n\r\n";
        // Integer division sets the number of lines: a size of 2000 gives 31, and a size below 64
        // gives a message with no body lines.
        for (int n = 0; n < size / 64; ++n)
            text += ".Line " + QByteArray::number(n) + " of the body with 8-bit \xe9 and a tab\t text to fill.\r\n";
        text += "/EX\r\n";
    }
    return text;
}

} // namespace zorvik::test
