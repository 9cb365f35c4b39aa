#include "platform/SmtpClient.h"
#include "support/QtPrinters.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace zorvik;
using zorvik::test::ScriptedTransport;

namespace {

// Three messages, each to its own recipient; the second one has a line that
// begins with a dot, which a chunk carries as it is.
const QByteArray Bodies[] = {"Subject: 1\r\n\r\none\r\n", "Subject: 2\r\n\r\n.two\r\n", "Subject: 3\r\n\r\nthree"};
const char *const To[] = {"c@d", "e@f", "g@h"};

const QStringList Hello{"C: <open>",         "S: 220 mx.test ESMTP", "C: EHLO me",     "S: 250-mx.test",
                        "S: 250-PIPELINING", "S: 250-CHUNKING",      "S: 250 8BITMIME"};

// Every message's commands and chunk, before any reply.
QStringList Commands()
{
    QStringList lines;
    for (int i = 0; i < 3; ++i)
        lines << "C: RSET"
              << "C: MAIL FROM:<a@b>" << QStringLiteral("C: RCPT TO:<%1>").arg(QLatin1String(To[i]))
              << QStringLiteral("C: BDAT %1 LAST").arg(Bodies[i].size()) << "C: <chunk>";
    return lines;
}

QStringList Replies(const char *rcpt = "S: 250 ok", const char *bdat = "S: 250 2.0.0 queued")
{
    return {"S: 250 reset", "S: 250 sender ok", QString::fromLatin1(rcpt), QString::fromLatin1(bdat)};
}

const QStringList Accepted = Replies();
const QStringList Quit{"C: QUIT", "S: 221 bye"};

struct Window {
    QStringList told;        // "N accepted" or "N KIND CODE: text", in the order told
    QList<qsizetype> toldAt; // how far the dialogue had got when each was told
    std::optional<Failure> failure;
    QStringList transcript;
    QList<QByteArray> chunks;
};

Window SendThree(const QStringList &script)
{
    QTemporaryDir dir;
    QList<SmtpMessage> messages;
    for (int i = 0; i < 3; ++i) {
        const QString file = dir.filePath(QStringLiteral("m%1.eml").arg(i));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Bodies[i]);
        out.close();
        messages.append({QStringLiteral("a@b"), {QString::fromLatin1(To[i])}, file});
    }
    ScriptedTransport transport(script);
    SmtpEvents events;
    SmtpClient client(events, transport);
    SmtpSettings settings;
    settings.host = QStringLiteral("mx.test");
    settings.heloName = QStringLiteral("me");
    Window w;
    try {
        client.connectToServer(settings);
        EXPECT_TRUE(client.chunking());
        client.sendWindow(messages, [&w, &transport](qsizetype i, const SmtpOutcome &outcome) {
            w.toldAt << transport.transcript.size();
            if (outcome.accepted)
                w.told << QStringLiteral("%1 accepted").arg(i);
            else
                w.told << QStringLiteral("%1 %2 %3: %4")
                              .arg(i)
                              .arg(outcome.refusal->kind() == FailureKind::Permanent ? "permanent" : "temporary")
                              .arg(outcome.refusal->replyCode())
                              .arg(outcome.refusal->text());
        });
        client.quit();
    } catch (const Failure &failure) {
        w.failure = failure;
    }
    w.transcript = transport.transcript;
    w.chunks = transport.chunks;
    return w;
}

struct Row {
    const char *name;
    QStringList script;
    QStringList told;
    std::optional<FailureKind> failure;
};

} // namespace

// The whole window goes before the first reply is read; the replies are read
// in the order of the commands and each message is told as its last one is in.
// A refusal concerns its own message only; a drop leaves every message whose
// reply did not arrive untold.
TEST(SmtpWindow, RepliesInOrderRefusalsAndADropInsideTheWindow)
{
    using K = FailureKind;
    const Row rows[] = {
        {"all accepted",
         Hello + Commands() + Accepted + Accepted + Accepted + Quit,
         {"0 accepted", "1 accepted", "2 accepted"},
         {}},
        {"the second chunk refused for good",
         Hello + Commands() + Accepted + Replies("S: 250 ok", "S: 552 5.3.4 too big") + Accepted + Quit,
         {"0 accepted", "1 permanent 552: Message refused by mx.test:25: 552 5.3.4 too big", "2 accepted"},
         {}},
        {"the first one refused for now",
         Hello + Commands() + Replies("S: 250 ok", "S: 451 4.3.0 later") + Accepted + Accepted + Quit,
         {"0 temporary 451: Message refused by mx.test:25: 451 4.3.0 later", "1 accepted", "2 accepted"},
         {}},
        {"the second one's recipient refused, its chunk refused with it",
         Hello + Commands() + Accepted + Replies("S: 550 5.1.1 unknown", "S: 554 5.5.1 no valid recipients") +
             Accepted + Quit,
         {"0 accepted", "1 permanent 550: Every recipient was refused by mx.test:25: 550 5.1.1 unknown", "2 accepted"},
         {}},
        {"the sender refused in the last one",
         Hello + Commands() + Accepted + Accepted +
             QStringList{"S: 250 reset", "S: 553 5.1.8 bad sender", "S: 503 5.5.1 need MAIL",
                         "S: 503 5.5.1 need RCPT"} +
             Quit,
         {"0 accepted", "1 accepted", "2 permanent 553: Sender refused by mx.test:25: 553 5.1.8 bad sender"},
         {}},
        {"a drop after the first message's replies",
         Hello + Commands() + Accepted + QStringList{"S: 250 reset", "S: <drop>"},
         {"0 accepted"},
         K::Temporary},
        {"a drop before any reply", Hello + Commands() + QStringList{"S: <drop>"}, {}, K::Temporary},
    };
    for (const Row &row : rows) {
        const Window w = SendThree(row.script);
        EXPECT_EQ(w.transcript, row.script) << row.name;
        EXPECT_EQ(w.told, row.told) << row.name;
        EXPECT_EQ(w.chunks, (QList<QByteArray>{Bodies[0], Bodies[1], Bodies[2]})) << row.name << ": sent as they are";
        ASSERT_EQ(w.failure.has_value(), row.failure.has_value())
            << row.name << ": " << (w.failure ? w.failure->text().toStdString() : "");
        if (row.failure) {
            EXPECT_EQ(w.failure->kind(), *row.failure) << row.name;
        }
    }
}

// Replies that are in while the window still goes out are read at once: the
// first message is told before the second one is sent, and the dialogue
// stays in order.
TEST(SmtpWindow, RepliesThatCameInBetweenAreToldBeforeTheNextMessageGoes)
{
    const QStringList commands = Commands();
    const QStringList first = commands.mid(0, 5);
    const QStringList script = Hello + first + Replies() + commands.mid(5, 5) +
                               Replies("S: 250 ok", "S: 452 4.3.1 full") + commands.mid(10) + Accepted + Quit;
    const Window w = SendThree(script);
    EXPECT_EQ(w.transcript, script);
    EXPECT_EQ(w.told, (QStringList{"0 accepted", "1 temporary 452: Message refused by mx.test:25: 452 4.3.1 full",
                                   "2 accepted"}));
    EXPECT_EQ(w.toldAt, (QList<qsizetype>{Hello.size() + 9, Hello.size() + 18, Hello.size() + 27}));
}

// Without CHUNKING (or without PIPELINING) the client does not offer the window.
TEST(SmtpWindow, OnlyWhereTheServerOffersChunkingAndPipelining)
{
    const struct {
        QStringList capabilities;
        bool chunking;
    } rows[] = {
        {{"S: 250-mx.test", "S: 250-PIPELINING", "S: 250 CHUNKING"}, true},
        {{"S: 250-mx.test", "S: 250 PIPELINING"}, false},
        {{"S: 250-mx.test", "S: 250 CHUNKING"}, false},
    };
    for (const auto &row : rows) {
        ScriptedTransport transport(QStringList{"C: <open>", "S: 220 mx.test"} + QStringList{"C: EHLO me"} +
                                    row.capabilities);
        SmtpEvents events;
        SmtpClient client(events, transport);
        SmtpSettings settings;
        settings.host = QStringLiteral("mx.test");
        settings.heloName = QStringLiteral("me");
        client.connectToServer(settings);
        EXPECT_EQ(client.chunking(), row.chunking) << row.capabilities.join(QLatin1Char(' ')).toStdString();
        if (!row.chunking) {
            EXPECT_THROW(client.sendWindow({}, [](qsizetype, const SmtpOutcome &) {}), ProtocolError);
        }
    }
}
