/*
 * Runs SmtpClient through scripted SMTP dialogues, from connecting to QUIT, and compares what was
 * said, what was reported and how it failed. Most tests build a Session, which writes Message to a
 * temporary file, connects, sends and quits in its constructor; the test then reads
 * transport.transcript, events and failure. Check does this for a Row of a table. Scripts are
 * joined from pieces for greeting, EHLO, envelope and data, and the port in a row selects plain,
 * STARTTLS or TLS from the start.
 */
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

struct Recorder : SmtpEvents {
    QStringList events;
    void smtpInvalidHost() override { events << QStringLiteral("invalid host"); }
    void smtpConnected() override { events << QStringLiteral("connected"); }
    void smtpConnectionFailed() override { events << QStringLiteral("connection failed"); }
    void smtpDisconnected() override { events << QStringLiteral("disconnected"); }
    void smtpSendStart() override { events << QStringLiteral("send start"); }
    void smtpRecipientRefused(const QString &recipient) override { events << QStringLiteral("refused ") + recipient; }
    void smtpFailure() override { events << QStringLiteral("failure"); }
};

// A message whose lines begin with dots and whose last line has no line end.
const QByteArray Message = "Subject: x\r\n\r\n.one\r\n..two\r\nend";
// What the client must send for it: each leading dot doubled, then the closing dot.
const QStringList Data{"C: Subject: x", "C: ", "C: ..one", "C: ...two", "C: end", "C: ."};

const QString Token = QStringLiteral("AGFsaWNlAHB3"); // base64 of NUL alice NUL pw

// The code is the server's reply code, or 0 where no reply led to the failure or none could be
// read, as with a refused connection or "hello there".
struct Failed {
    FailureKind kind;
    int code;
    QString text;
};

// The port steers the client: 465 opens with TLS and 587 demands STARTTLS, both followed by a
// login, while 25 and 2525 go on in plain text without one.
struct Row {
    const char *name;
    quint16 port;
    QStringList recipients;
    QStringList script; // the whole dialogue the client must follow
    std::optional<Failed> failure;
};

// Appends to a copy, so pieces such as Greeting can be reused. A list must stand on the left of
// the first +.
QStringList operator+(QStringList a, const char *line)
{
    a.append(QString::fromLatin1(line));
    return a;
}

const QStringList Greeting{"C: <open>", "S: 220 mx.test ESMTP"};
// Without PIPELINING in this answer, each command of the envelope waits for its reply. User and
// password are set, but no login follows on port 25.
const QStringList PlainHello = Greeting + QStringList{"C: EHLO me", "S: 250-mx.test", "S: 250 8BITMIME"};
const QStringList PipelinedHello =
    Greeting + QStringList{"C: EHLO me", "S: 250-mx.test", "S: 250-PIPELINING", "S: 250 8BITMIME"};
const QStringList Envelope{"C: RSET",   "S: 250 ok", "C: MAIL FROM:<a@b>", "S: 250 ok", "C: RCPT TO:<c@d>",
                           "S: 250 ok", "C: DATA",   "S: 354 go ahead"};
const QStringList Done = Data + QStringList{"S: 250 2.0.0 queued", "C: QUIT", "S: 221 bye"};

// The whole run happens in the constructor, so a test reads finished results. The client is local
// to the constructor and works on the events and transport members, which are built before it and
// outlive it.
struct Session {
    Recorder events;
    ScriptedTransport transport;
    std::optional<Failure> failure;
    QTemporaryDir dir;

    // Values in given for host, port, heloName, user and password are overwritten below; it serves
    // to pass other settings, such as pipelining.
    Session(const QStringList &script, quint16 port, const QStringList &recipients, const SmtpSettings *given = nullptr)
        : transport(script)
    {
        SmtpSettings settings;
        if (given)
            settings = *given;
        settings.host = QStringLiteral("mx.test");
        settings.port = port;
        settings.heloName = QStringLiteral("me");
        settings.user = QStringLiteral("alice");
        settings.password = QStringLiteral("pw");
        const QString file = dir.filePath(QStringLiteral("m.eml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(Message);
        // Closing writes out what is buffered; send() gets the path alone and must find the whole
        // message there.
        out.close();
        SmtpClient client(events, transport);
        // The first Failure skips the calls after it, so a failed send() is not followed by quit()
        // and the failure scripts hold no "C: QUIT".
        try {
            client.connectToServer(settings);
            client.send(QStringLiteral("a@b"), recipients, file);
            client.quit();
        } catch (const Failure &error) {
            failure = error;
        }
    }
};

void Check(const Row &row)
{
    Session run(row.script, row.port, row.recipients);
    EXPECT_EQ(run.transport.transcript, row.script) << row.name;
    // Past this line the two optionals are both set or both empty, so testing row.failure below is
    // enough before reading either.
    ASSERT_EQ(run.failure.has_value(), row.failure.has_value())
        << row.name << ": " << (run.failure ? run.failure->text().toStdString() : "");
    if (row.failure) {
        EXPECT_EQ(run.failure->kind(), row.failure->kind) << row.name;
        EXPECT_EQ(run.failure->replyCode(), row.failure->code) << row.name;
        EXPECT_EQ(run.failure->text(), row.failure->text) << row.name;
    }
}

const QStringList One{"c@d"};

} // namespace

TEST(SmtpClient, DialoguesThatDeliver)
{
    // HELO is tried when EHLO is answered with 502. PLAIN is taken even where LOGIN is listed
    // first. After STARTTLS the client asks EHLO again and goes by the second answer: PIPELINING
    // and AUTH appear only there, and both are used. One refused recipient of two does not stop
    // DATA, and the run counts as delivered.
    const Row rows[] = {
        {"plain", 25, One, PlainHello + Envelope + Done, {}},
        {"pipelined",
         25,
         One,
         PipelinedHello +
             QStringList{"C: RSET", "C: MAIL FROM:<a@b>", "C: RCPT TO:<c@d>", "C: DATA", "S: 250 ok", "S: 250 ok",
                         "S: 250 ok", "S: 354 go ahead"} +
             Done,
         {}},
        {"a server without EHLO gets HELO",
         2525,
         One,
         Greeting + QStringList{"C: EHLO me", "S: 502 5.5.2 what?", "C: HELO me", "S: 250 hi"} + Envelope + Done,
         {}},
        {"465 with AUTH PLAIN",
         465,
         One,
         QStringList{"C: <open tls>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH LOGIN PLAIN",
                     "C: AUTH PLAIN " + Token, "S: 235 2.7.0 ok"} +
             Envelope + Done,
         {}},
        {"465 with AUTH LOGIN",
         465,
         One,
         QStringList{"C: <open tls>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH LOGIN",
                     "C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: YWxpY2U=", "S: 334 UGFzc3dvcmQ6",
                     "C: cHc=", "S: 235 ok"} +
             Envelope + Done,
         {}},
        {"587 with STARTTLS, capabilities asked again",
         587,
         One,
         Greeting +
             QStringList{"C: EHLO me",
                         "S: 250-mx.test",
                         "S: 250 STARTTLS",
                         "C: STARTTLS",
                         "S: 220 go on",
                         "C: <starttls>",
                         "C: EHLO me",
                         "S: 250-mx.test",
                         "S: 250-PIPELINING",
                         "S: 250 AUTH PLAIN",
                         "C: AUTH PLAIN " + Token,
                         "S: 235 ok",
                         "C: RSET",
                         "C: MAIL FROM:<a@b>",
                         "C: RCPT TO:<c@d>",
                         "C: DATA",
                         "S: 250 ok",
                         "S: 250 ok",
                         "S: 250 ok",
                         "S: 354 go ahead"} +
             Done,
         {}},
        {"multi-line replies and a refused recipient among two",
         25,
         {"x@y", "c@d"},
         PlainHello +
             QStringList{"C: RSET", "S: 250-reset", "S: 250 done", "C: MAIL FROM:<a@b>", "S: 250 ok",
                         "C: RCPT TO:<x@y>", "S: 550-5.1.1 no such user", "S: 550 5.1.1 really", "C: RCPT TO:<c@d>",
                         "S: 250 ok", "C: DATA", "S: 354 go ahead"} +
             Done,
         {}},
    };
    for (const Row &row : rows)
        Check(row);
}

TEST(SmtpClient, EachRefusalIsTypedWithTheServersReply)
{
    const auto at = [](const QStringList &before, const char *reply) { return before + reply; };
    // From here each list goes one command further than the one before: it ends with MAIL, RCPT,
    // DATA or the closing dot sent and unanswered, and a row adds the reply under test.
    const QStringList mail = PlainHello + QStringList{"C: RSET", "S: 250 ok", "C: MAIL FROM:<a@b>"};
    const QStringList rcpt = mail + QStringList{"S: 250 ok", "C: RCPT TO:<c@d>"};
    const QStringList data = rcpt + QStringList{"S: 250 ok", "C: DATA"};
    const QStringList dot = data + QStringList{"S: 354 go"} + Data;
    // Ends with the login sent. mid(0, 4) stops before the AUTH line, so a row can let the server
    // offer something else.
    const QStringList tls{"C: <open tls>",  "S: 220 mx.test",    "C: EHLO me",
                          "S: 250-mx.test", "S: 250 AUTH PLAIN", "C: AUTH PLAIN " + Token};
    // The four commands are out before the first reply, so the client has four answers to read
    // even if an early one is a refusal.
    const QStringList pipelined =
        PipelinedHello + QStringList{"C: RSET", "C: MAIL FROM:<a@b>", "C: RCPT TO:<c@d>", "C: DATA"};
    using K = FailureKind;
    // A 4xx reply makes a temporary failure and a 5xx reply a permanent one. With several
    // recipients refused, one 450 makes the whole temporary, though the code and text shown are
    // those of the 550 that came last. In the pipelined rows the first refusal is reported, not
    // the 503 replies that follow from it. If DATA was accepted although no recipient was, the
    // client sends a lone dot, reads the answer and still reports the recipient. EHLO answered
    // with 421 fails at once, without trying HELO.
    const Row rows[] = {
        {"greeting 554", 25, One, Greeting.mid(0, 1) + "S: 554 5.3.2 go away",
         Failed{K::Permanent, 554, "mx.test:25 refused the connection: 554 5.3.2 go away"}},
        {"greeting 421", 25, One, Greeting.mid(0, 1) + "S: 421 busy",
         Failed{K::Temporary, 421, "mx.test:25 refused the connection: 421 busy"}},
        {"EHLO 421", 25, One, Greeting + "C: EHLO me" + "S: 421 closing",
         Failed{K::Temporary, 421, "EHLO refused by mx.test:25: 421 closing"}},
        {"no STARTTLS on 587", 587, One, PlainHello, Failed{K::Permanent, 0, "mx.test offers no STARTTLS on port 587"}},
        {"STARTTLS 454", 587, One,
         Greeting + QStringList{"C: EHLO me", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
                                "S: 454 4.7.0 TLS not available"},
         Failed{K::Temporary, 454, "STARTTLS refused by mx.test:587: 454 4.7.0 TLS not available"}},
        {"login 535", 465, One, at(tls, "S: 535 5.7.8 bad credentials"),
         Failed{K::Permanent, 535, "Login refused by mx.test:465: 535 5.7.8 bad credentials"}},
        {"login 454", 465, One, at(tls, "S: 454 4.7.0 try later"),
         Failed{K::Temporary, 454, "Login refused by mx.test:465: 454 4.7.0 try later"}},
        {"no login offered", 465, One, tls.mid(0, 4) + "S: 250 SIZE 1000",
         Failed{K::Permanent, 0, "mx.test offers no login (AUTH PLAIN or LOGIN) on port 465"}},
        {"RSET 421", 25, One, PlainHello + "C: RSET" + "S: 421 shutting down",
         Failed{K::Temporary, 421, "RSET refused by mx.test:25: 421 shutting down"}},
        {"MAIL 451", 25, One, at(mail, "S: 451 4.3.0 try later"),
         Failed{K::Temporary, 451, "Sender refused by mx.test:25: 451 4.3.0 try later"}},
        {"MAIL 553", 25, One, at(mail, "S: 553 5.1.8 bad sender"),
         Failed{K::Permanent, 553, "Sender refused by mx.test:25: 553 5.1.8 bad sender"}},
        {"RCPT 550", 25, One, at(rcpt, "S: 550 5.1.1 unknown"),
         Failed{K::Permanent, 550, "Every recipient was refused by mx.test:25: 550 5.1.1 unknown"}},
        {"RCPT 450", 25, One, at(rcpt, "S: 450 4.2.0 greylisted"),
         Failed{K::Temporary, 450, "Every recipient was refused by mx.test:25: 450 4.2.0 greylisted"}},
        {"RCPT 450 and 550",
         25,
         {"c@d", "e@f"},
         rcpt + QStringList{"S: 450 4.2.0 greylisted", "C: RCPT TO:<e@f>", "S: 550 5.1.1 unknown"},
         Failed{K::Temporary, 550, "Every recipient was refused by mx.test:25: 550 5.1.1 unknown"}},
        {"DATA 554", 25, One, at(data, "S: 554 5.5.1 no valid recipients"),
         Failed{K::Permanent, 554, "DATA refused by mx.test:25: 554 5.5.1 no valid recipients"}},
        {"DATA 451", 25, One, at(data, "S: 451 4.3.0 later"),
         Failed{K::Temporary, 451, "DATA refused by mx.test:25: 451 4.3.0 later"}},
        {"final 552", 25, One, at(dot, "S: 552 5.3.4 too big"),
         Failed{K::Permanent, 552, "Message refused by mx.test:25: 552 5.3.4 too big"}},
        {"final 452", 25, One, at(dot, "S: 452 4.3.1 full"),
         Failed{K::Temporary, 452, "Message refused by mx.test:25: 452 4.3.1 full"}},
        {"pipelined MAIL 550: nothing more is sent", 25, One,
         pipelined + QStringList{"S: 250 ok", "S: 550 5.7.1 no", "S: 503 5.5.1 need MAIL", "S: 503 5.5.1 need RCPT"},
         Failed{K::Permanent, 550, "Sender refused by mx.test:25: 550 5.7.1 no"}},
        {"pipelined: recipient refused yet DATA accepted, the empty message is ended", 25, One,
         pipelined +
             QStringList{"S: 250 ok", "S: 250 ok", "S: 550 5.1.1 unknown", "S: 354 go", "C: .", "S: 554 no recipients"},
         Failed{K::Permanent, 550, "Every recipient was refused by mx.test:25: 550 5.1.1 unknown"}},
        {"connection refused", 25, One, Greeting.mid(0, 1) + "S: <refused>",
         Failed{K::Temporary, 0, "Connection to mx.test:25 refused"}},
        {"host not found", 25, One, Greeting.mid(0, 1) + "S: <not found>",
         Failed{K::Temporary, 0, "Host mx.test:25 not found"}},
        {"a reply that is no reply", 25, One, Greeting.mid(0, 1) + "S: hello there",
         Failed{K::Temporary, 0, "Unexpected answer from mx.test:25: hello there"}},
    };
    for (const Row &row : rows)
        Check(row);
}

TEST(SmtpClient, EventsOfAFailedConnectAndOfARefusedRecipient)
{
    Session refused(Greeting.mid(0, 1) + "S: <refused>", 25, One);
    // A connection that never came about gives this one event, with no "disconnected" after it; an
    // unknown host gives "invalid host" instead.
    EXPECT_EQ(refused.events.events, QStringList{QStringLiteral("connection failed")});
    Session unknown(Greeting.mid(0, 1) + "S: <not found>", 25, One);
    EXPECT_EQ(unknown.events.events, QStringList{QStringLiteral("invalid host")});
    Session partly(PlainHello +
                       QStringList{"C: RSET", "S: 250 ok", "C: MAIL FROM:<a@b>", "S: 250 ok", "C: RCPT TO:<x@y>",
                                   "S: 550 no", "C: RCPT TO:<c@d>", "S: 250 ok", "C: DATA", "S: 354 go"} +
                       Done,
                   25, {"x@y", "c@d"});
    // "send start" comes before the refusal, so it says that the envelope has begun and not that a
    // recipient was accepted.
    EXPECT_EQ(partly.events.events, (QStringList{"connected", "send start", "refused x@y", "disconnected"}));
    EXPECT_FALSE(partly.failure.has_value());
}

// The connection breaks off, or the server falls silent, before each answer
// in turn: the client fails for now, says what it waited for, and sends
// nothing after the cut. Only a cut at the answer to QUIT is no failure:
// the message was delivered.
TEST(SmtpClient, ADialogueCutAtEachStep)
{
    const QStringList whole[] = {
        PlainHello + Envelope + Done,
        PipelinedHello +
            QStringList{"C: RSET", "C: MAIL FROM:<a@b>", "C: RCPT TO:<c@d>", "C: DATA", "S: 250 ok", "S: 250 ok",
                        "S: 250 ok", "S: 354 go ahead"} +
            Done,
        Greeting +
            QStringList{"C: EHLO me", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS", "S: 220 go on",
                        "C: <starttls>", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH LOGIN", "C: AUTH LOGIN",
                        "S: 334 VXNlcm5hbWU6", "C: YWxpY2U=", "S: 334 UGFzc3dvcmQ6", "C: cHc=", "S: 235 ok"} +
            Envelope + Done,
    };
    for (const QStringList &script : whole) {
        // The script alone does not tell Session which port to use, and the client starts TLS by
        // port: 587 goes with the script that has STARTTLS, 25 with the others.
        const quint16 port = script.contains(QStringLiteral("C: STARTTLS")) ? 587 : 25;
        for (qsizetype i = 0; i < script.size(); ++i) {
            // Only server lines can be cut. Lines of a multi-line reply count singly, so a break
            // after "250-mx.test" is covered as well.
            if (!script.at(i).startsWith(QStringLiteral("S: ")))
                continue;
            // The last line of each script is the answer to QUIT; by then the server has accepted
            // the message with its 250.
            const bool atQuit = i == script.size() - 1;
            for (const char *cut : {"S: <drop>", "S: <silence>"}) {
                const QStringList shortened = script.mid(0, i) + cut;
                Session run(shortened, port, One);
                EXPECT_EQ(run.transport.transcript, shortened) << "cut at " << i << " " << cut;
                ASSERT_EQ(run.failure.has_value(), !atQuit) << "cut at " << i << " " << cut;
                // There is no failure to read in this case, and the checks below would dereference
                // an empty optional.
                if (atQuit)
                    continue;
                EXPECT_EQ(run.failure->kind(), FailureKind::Temporary);
                const QString expected =
                    QLatin1String(cut).contains(QLatin1String("drop"))
                        ? QStringLiteral("Connection to mx.test:%1 lost while waiting for the server's answer")
                              .arg(port)
                        : QStringLiteral("Timed out after 60 s waiting for the server's answer (mx.test:%1)").arg(port);
                EXPECT_TRUE(run.failure->text().startsWith(expected)) << run.failure->text().toStdString();
            }
        }
    }
}

TEST(SmtpClient, PipeliningOnlyWhereAnnouncedAndWanted)
{
    // The server announces PIPELINING, but the setting wins: the envelope goes out one command at
    // a time, as it does after PlainHello.
    SmtpSettings off;
    off.pipelining = false;
    Session declined(PipelinedHello + Envelope + Done, 25, One, &off);
    EXPECT_EQ(declined.transport.transcript, PipelinedHello + Envelope + Done);
    EXPECT_FALSE(declined.failure.has_value());
}

// Messages of one connection: RSET before each, the envelope of each in one go.
TEST(SmtpClient, TwoMessagesOverOnePipelinedConnection)
{
    // Used twice in the script below, while greeting and EHLO stand there once: the connection and
    // what EHLO said carry over to the second message.
    const QStringList envelope{"C: RSET",   "C: MAIL FROM:<a@b>", "C: RCPT TO:<c@d>", "C: DATA",
                               "S: 250 ok", "S: 250 ok",          "S: 250 ok",        "S: 354 go ahead"};
    const QStringList script = PipelinedHello + envelope + Data + "S: 250 first" + envelope + Data + "S: 250 second" +
                               "C: QUIT" + "S: 221 bye";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.eml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(Message);
    out.close();
    // Session sends one message per connection, so the pieces are set up by hand here. The client
    // comes last, since it is given the recorder and the transport.
    Recorder events;
    ScriptedTransport transport(script);
    SmtpClient client(events, transport);
    // Port, user and password keep their defaults, and the script accordingly has a plain open and
    // no login.
    SmtpSettings settings;
    settings.host = QStringLiteral("mx.test");
    settings.heloName = QStringLiteral("me");
    // No try block surrounds these calls: a thrown Failure ends the test and is reported by the
    // test framework.
    client.connectToServer(settings);
    client.send(QStringLiteral("a@b"), One, file);
    client.send(QStringLiteral("a@b"), One, file);
    client.quit();
    EXPECT_EQ(transport.transcript, script);
}
