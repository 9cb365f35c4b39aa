/*
 * Sends and fetches the same three mails twice over a running mail stack, once with pipelining and
 * once without, and compares what comes out. The SMTP test gives each round its own pair of
 * mailboxes, while the POP3 test reuses one mailbox and so depends on each round emptying it. Both
 * reduce a stored message to its body with LF line ends and sort the results, so neither added
 * headers nor arrival order affects the comparison.
 */
#include "../inbound/MailFixtures.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace zorvik;
using namespace zorvik::test;

// Real Postfix and Dovecot announce PIPELINING: the clients use it when
// asked to and keep to one command at a time when not, with the same result.

namespace {

struct Refusals : SmtpEvents {
    QStringList refused;
    void smtpRecipientRefused(const QString &recipient) override { refused.append(recipient); }
};

// A line holding only "." ends a message in SMTP and POP3 unless the sender doubles the dot, so
// the first and last bodies come back changed or cut if leading dots are handled wrongly at either
// end.
const QList<QByteArray> Bodies{".starts with a dot\r\nline two\r\n", "short\r\n",
                               QByteArray(3000, 'z') + "\r\n.\r\n..\r\n"};

// The body of a stored message, line ends as LF, whatever the store keeps.
QByteArray BodyOf(QByteArray message)
{
    // The message must have a blank line: the body is what follows the first one, and later blank
    // lines stay in it.
    message.replace("\r\n", "\n");
    return message.mid(message.indexOf("\n\n") + 2);
}

QList<QByteArray> Sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(Pipelining, PostfixTakesTheSameMessagesEitherWay)
{
    MailStack stack(
        {QStringLiteral("bob:x"), QStringLiteral("carol:x"), QStringLiteral("dave:x"), QStringLiteral("erin:x")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    // The leading "\r\n\r\n" plays an empty header, which BodyOf takes off while it converts the
    // line ends: "short\r\n" is expected as "short\n".
    QList<QByteArray> expected;
    for (const QByteArray &body : Bodies)
        expected.append(BodyOf("\r\n\r\n" + body));
    const struct {
        bool pipelining;
        QString first, second;
    } rounds[] = {{true, QStringLiteral("bob"), QStringLiteral("carol")},
                  {false, QStringLiteral("dave"), QStringLiteral("erin")}};
    for (const auto &round : rounds) {
        QTemporaryDir dir;
        Refusals events;
        SmtpClient client(events);
        SmtpSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = stack.smtpPort;
        settings.heloName = QStringLiteral("station");
        settings.pipelining = round.pipelining;
        client.connectToServer(settings);
        EXPECT_EQ(client.pipelining(), round.pipelining);
        // The refused address stands between two good ones, so a reply matched to the wrong
        // recipient shows up in events.refused.
        const QStringList to{round.first + QStringLiteral("@localhost"), QStringLiteral("nobody@localhost"),
                             round.second + QStringLiteral("@localhost")};
        for (qsizetype i = 0; i < Bodies.size(); ++i) {
            const QString file = dir.filePath(QStringLiteral("m%1.eml").arg(i));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("Subject: number " + QByteArray::number(i) + "\r\n\r\n" + Bodies.at(i));
            // Closed before send(), which gets only the path: bytes still in QFile's buffer would
            // be missing from the mail.
            out.close();
            client.send(QStringLiteral("a@localhost"), to, file);
        }
        client.quit();
        EXPECT_EQ(events.refused, QStringList(3, QStringLiteral("nobody@localhost"))) << round.pipelining;
        for (const QString &user : {round.first, round.second}) {
            ASSERT_TRUE(stack.waitForCount(user, 3)) << user.toStdString();
            QList<QByteArray> bodies;
            for (const QByteArray &message : stack.messages(user))
                bodies.append(BodyOf(message));
            EXPECT_EQ(Sorted(bodies), Sorted(expected)) << user.toStdString();
        }
    }
}

TEST(Pipelining, DovecotGivesTheSameMessagesAndDeletesThemEitherWay)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QList<QList<QByteArray>> fetched;
    for (const bool pipelining : {true, false}) {
        for (qsizetype i = 0; i < Bodies.size(); ++i)
            stack.deliver(QStringLiteral("bob"),
                          "Subject: number " + QByteArray::number(i) + "\r\n\r\n" + Bodies.at(i));
        Pop3Events events;
        Pop3Client client(events);
        Pop3Settings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = stack.popPort;
        settings.user = QStringLiteral("bob");
        settings.password = QStringLiteral("bob-pw");
        settings.pipelining = pipelining;
        client.connectAndLogin(settings);
        const int count = client.stat();
        ASSERT_EQ(count, 3);
        const auto uids = client.uidl();
        ASSERT_TRUE(uids.has_value());
        EXPECT_EQ(uids->size(), 3);
        QTemporaryDir dir;
        QList<QByteArray> files;
        for (int n = 1; n <= count; ++n) {
            const QString file = dir.filePath(QString::number(n));
            // With count 3 the calls are (1, 2), (2, 3) and (3, 0); 0 says that no message
            // follows.
            client.retrieve(n, file, n < count ? n + 1 : 0); // the next RETR ahead where pipelined
            client.dele(n);
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            files.append(BodyOf(in.readAll()));
        }
        EXPECT_EQ(client.pipelined(), pipelining);
        // DELE only marks a message; the server removes it at QUIT. The next round's stat() of 3
        // needs the mailbox empty by then.
        client.quit();
        EXPECT_TRUE(stack.waitForCount(QStringLiteral("bob"), 0));
        fetched.append(Sorted(files));
    }
    ASSERT_EQ(fetched.size(), 2);
    EXPECT_EQ(fetched[0], fetched[1]);
    // Two equal rounds could still share the same damage, so one is also checked against the
    // source bodies.
    QList<QByteArray> expected;
    for (const QByteArray &body : Bodies)
        expected.append(BodyOf("\r\n\r\n" + body));
    EXPECT_EQ(fetched[0], Sorted(expected));
}
