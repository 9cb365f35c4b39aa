/*
 * Checks the time and size limits of the SMTP and POP3 clients, and the environment variable that
 * changes the time limits. The clients talk to a ScriptedTransport: "C:" lines are what the client
 * sends, "S:" lines what the server answers, and "S+n:" an answer that comes n milliseconds later.
 * That delay counts on the transport's own clock, read as transport.now, so minutes of waiting can
 * be played through. SendThrough and Retrieve run one whole session and hand back the failure, or
 * nothing when it succeeded.
 */
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "support/QtPrinters.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace zorvik;
using zorvik::test::ScriptedTransport;

namespace {

// Lines of 100 bytes with their CR LF.
QByteArray Lines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray(98, 'a') + "\r\n";
    return text;
}

// Small round limits that make deadlines easy to work out: 1 s plus 1 ms per byte. The session
// gets an hour so that it does not strike before the message limit.
Deadlines Tight()
{
    Deadlines d;
    d.messageFloorMs = 1000;
    d.bytesPerSecond = 1000;
    d.sessionMs = 3600 * 1000;
    return d;
}

// Connects and sends one message from a@b to c@d, and returns the Failure that ended it or nullopt
// when the message was accepted. A script used with it must hold these addresses and the name
// "me".
std::optional<Failure> SendThrough(ScriptedTransport &transport, const QByteArray &message, const Deadlines &deadlines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.eml"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(message);
    // The client gets the path and reads the file itself, so the bytes must have left QFile's
    // buffer before the session starts.
    out.close();
    SmtpEvents events;
    SmtpClient client(events, transport);
    SmtpSettings settings;
    // No port is set; the expected texts with mx.test:25 rely on the default.
    settings.host = QStringLiteral("mx.test");
    settings.heloName = QStringLiteral("me");
    settings.deadlines = deadlines;
    try {
        client.connectToServer(settings);
        client.send(QStringLiteral("a@b"), {QStringLiteral("c@d")}, file);
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

// The exchange SendThrough causes up to the go-ahead for the message text, with no delays, so that
// the whole waiting time in a test comes from what is appended.
QStringList SmtpUntilData()
{
    return {"C: <open>",          "S: 220 hi", "C: EHLO me",       "S: 250 hi", "C: RSET", "S: 250 ok",
            "C: MAIL FROM:<a@b>", "S: 250 ok", "C: RCPT TO:<c@d>", "S: 250 ok", "C: DATA", "S: 354 go"};
}

const QString MessageTimedOut = QStringLiteral(
    "Timed out waiting for the server's answer (mx.test:25): the message took longer than the %1 s it may take");

} // namespace

// A message may take the floor time plus one second per bytesPerSecond of
// its size: here 1 s + 1 s per 1000 bytes.
TEST(SmtpLimits, AMessageDeadlineScaledBySize)
{
    struct Row {
        int lines;
        int replyAfterMs;
        bool delivered;
    };
    // Each size is tried just inside and just outside its limit. One line is 100 bytes, so the
    // limit is 1000 + 100 = 1100 ms: 1050 passes and 1150 does not. Fifty lines are 5000 bytes, so
    // it is 6000 ms: 5900 passes and 6100 does not.
    const Row rows[] = {{1, 1050, true}, {1, 1150, false}, {50, 5900, true}, {50, 6100, false}};
    for (const Row &row : rows) {
        QStringList script = SmtpUntilData();
        for (int i = 0; i < row.lines; ++i)
            script.append(QStringLiteral("C: ") + QString(98, QLatin1Char('a')));
        script += QStringList{"C: .", QStringLiteral("S+%1: 250 queued").arg(row.replyAfterMs)};
        ScriptedTransport transport(script);
        const auto failure = SendThrough(transport, Lines(row.lines), Tight());
        EXPECT_EQ(!failure, row.delivered) << row.lines << " lines, answer after " << row.replyAfterMs << " ms";
        if (failure) {
            EXPECT_EQ(failure->kind(), FailureKind::Temporary);
            EXPECT_EQ(failure->text(), MessageTimedOut.arg(1 + row.lines / 10));
        }
    }
}

TEST(SmtpLimits, ASessionDeadlineEndsATricklingServer)
{
    Deadlines d = Tight();
    // Lifts the floor far above the session limit, so that only the session deadline can end this
    // exchange.
    d.messageFloorMs = 60000;
    d.sessionMs = 5000;
    ScriptedTransport transport(
        {"C: <open>", "S+2000: 220 hi", "C: EHLO me", "S+2000: 250 hi", "C: RSET", "S+2000: 250 ok"});
    const auto failure = SendThrough(transport, "x\r\n", d);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::Temporary);
    EXPECT_EQ(failure->text(),
              QStringLiteral("Timed out waiting for the server's answer (mx.test:25): the connection took "
                             "longer than the 5 s it may take"));
    // The answers would arrive at 2000, 4000 and 6000 ms. The clock stopping at 5000 shows that
    // the last wait was cut to the time left and not run to its end.
    EXPECT_EQ(transport.now, 5000);
}

TEST(SmtpLimits, AnEndlessReplyLineOrReplyIsATemporaryFailure)
{
    // With the four characters of "220-" the line is just over the limit for a single line.
    const QString endless = QStringLiteral("S: 220-") + QString(MaxLineBytes, QLatin1Char('x'));
    // Here each line is well below the line limit, but the dash after 220 keeps the reply open.
    // Twelve lines of 100 KB come to about 1.2 million bytes, over the limit of 1048576 for the
    // reply as a whole.
    QStringList manyLines{"C: <open>"};
    for (int i = 0; i < 12; ++i)
        manyLines.append(QStringLiteral("S: 220-") + QString(100 * 1024, QLatin1Char('y')));
    const struct {
        QStringList script;
        QString text;
    } rows[] = {
        {{"C: <open>", endless}, QStringLiteral("mx.test:25 sent a line longer than 1048576 bytes")},
        {manyLines, QStringLiteral("mx.test:25 sent a reply longer than 1048576 bytes")},
    };
    for (const auto &row : rows) {
        ScriptedTransport transport(row.script);
        const auto failure = SendThrough(transport, "x\r\n", Tight());
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), FailureKind::Temporary);
        EXPECT_EQ(failure->text(), row.text);
    }
}

namespace {

// A login without delays, matching the user and password in PopSettings; other scripts are
// appended to it.
const QStringList PopLogin{"C: <open>", "S: +OK", "C: USER u", "S: +OK", "C: PASS p", "S: +OK"};

Pop3Settings PopSettings(const Deadlines &deadlines = Deadlines())
{
    Pop3Settings settings;
    settings.host = QStringLiteral("pop.test");
    settings.user = QStringLiteral("u");
    settings.password = QStringLiteral("p");
    settings.deadlines = deadlines;
    return settings;
}

// Logs in, retrieves message 1 into the file and returns the ProtocolError that ended it, or
// nullopt. It catches this type because callers ask for pastBound(). A plain Failure is not caught
// here, which is why the reserve check below drives the client itself.
std::optional<ProtocolError> Retrieve(ScriptedTransport &transport, const QString &file, const Deadlines &deadlines,
                                      const MessageBounds &bounds = {})
{
    Pop3Events events;
    Pop3Client client(events, transport);
    try {
        client.connectAndLogin(PopSettings(deadlines));
        client.retrieve(1, file, 0, bounds);
    } catch (const ProtocolError &failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace

// A message may take the floor time plus an allowance for the size the
// server announced (in the RETR reply, else in LIST), never for what comes:
// a big message that said its size passes, the same without a word and a
// trickle of small lines end soon after the floor.
TEST(Pop3Limits, RetrieveDeadlineGrowsWithWhatWasAnnounced)
{
    Deadlines d;
    d.messageFloorMs = 60000;
    d.bytesPerSecond = 2048;
    // The announced 2048200 bytes at 2048 a second add about 1000 s to the floor of 60 s, so 200 s
    // of sending fits. Without a size only the 60 s remain, and both the steady stream and the
    // trickle run over, however many bytes have come by then.
    const struct {
        const char *name;
        const char *reply;
        qint64 listed;
        int lines;
        int lineBytes;
        int everyMs;
        bool done;
    } rows[] = {
        {"10 KB a second for 200 s, announced", "S: +OK 2048200 octets", -1, 200, 10240, 1000, true},
        {"10 KB a second for 200 s, listed", "S: +OK", 2048200, 200, 10240, 1000, true},
        {"10 KB a second for 200 s, no size", "S: +OK", -1, 200, 10240, 1000, false},
        {"a short line every 20 s", "S: +OK", -1, 40, 3, 20000, false},
    };
    for (const auto &row : rows) {
        QStringList script = PopLogin + QStringList{"C: RETR 1", QString::fromLatin1(row.reply)};
        for (int i = 0; i < row.lines; ++i)
            script.append(QStringLiteral("S+%1: ").arg(row.everyMs) + QString(row.lineBytes, QLatin1Char('m')));
        script.append(QStringLiteral("S: ."));
        ScriptedTransport transport(script);
        QTemporaryDir dir;
        MessageBounds bounds;
        // A value of -1 stands for no size known from LIST.
        bounds.listed = row.listed;
        const auto failure = Retrieve(transport, dir.filePath(QStringLiteral("m")), d, bounds);
        EXPECT_EQ(!failure, row.done) << row.name;
        if (failure) {
            EXPECT_EQ(failure->kind(), FailureKind::Temporary);
            // Marks the failure as a message that overran its limit, which the kind alone does not
            // tell since other failures are Temporary too.
            EXPECT_TRUE(failure->pastBound()) << row.name;
            EXPECT_TRUE(failure->text().startsWith(
                QStringLiteral("Timed out waiting for the server's answer (pop.test:110): the message took longer")))
                << failure->text().toStdString();
            // The login takes no scripted time, so the clock must stand at about the floor of 60
            // s; without the limit the rows would run to 200 s and 800 s.
            EXPECT_LT(transport.now, 61000) << row.name;
        }
    }
}

// Without a size anywhere a message ends at the maximum message size; with
// one, far past it (the margin) or at the maximum, whichever is less; the
// reserve check runs before each block is written and what it raises ends
// the message.
TEST(Pop3Limits, AMessageEndsAtItsBounds)
{
    const QString block = QString(100 * 1024, QLatin1Char('e'));
    // The text names the bound that ended the message, so it also shows which one won. In the
    // third row 100 octets from RETR beat the 50 MB from LIST. In the last row the maximum of 400
    // * 1024 = 409600 is reached before the 2000000 announced. In the middle rows maxBytes is 0
    // and no maximum takes part.
    const struct {
        const char *name;
        const char *reply;
        qint64 listed, maxBytes;
        QString text;
    } rows[] = {
        {"no size: the maximum", "S: +OK", -1, 300 * 1024,
         QStringLiteral("pop.test:110 sent far more of message 1 than the maximum message size of 307200 bytes")},
        {"LIST size far below", "S: +OK", 100, 0,
         QStringLiteral("pop.test:110 sent far more of message 1 than the 100 octets it announced in its LIST")},
        {"RETR size before LIST size", "S: +OK 100 octets", 50 * 1024 * 1024, 0,
         QStringLiteral("pop.test:110 sent far more of message 1 than the 100 octets it announced")},
        {"the maximum below the margin", "S: +OK 2000000 octets", -1, 400 * 1024,
         QStringLiteral("pop.test:110 sent far more of message 1 than the maximum message size of 409600 bytes")},
    };
    for (const auto &row : rows) {
        QStringList script = PopLogin + QStringList{"C: RETR 1", QString::fromLatin1(row.reply)};
        // Forty blocks are about 4 MB, more than each row allows, and no closing dot follows, so
        // the message can end only at a bound.
        for (int i = 0; i < 40; ++i)
            script.append(QStringLiteral("S: ") + block);
        ScriptedTransport transport(script);
        QTemporaryDir dir;
        MessageBounds bounds;
        bounds.listed = row.listed;
        bounds.maxBytes = row.maxBytes;
        const auto failure = Retrieve(transport, dir.filePath(QStringLiteral("m")), Deadlines(), bounds);
        ASSERT_TRUE(failure) << row.name;
        EXPECT_TRUE(failure->pastBound()) << row.name;
        EXPECT_EQ(failure->kind(), FailureKind::Temporary) << row.name;
        EXPECT_EQ(failure->text(), row.text) << row.name;
    }

    QStringList script = PopLogin + QStringList{"C: RETR 1", "S: +OK"};
    for (int i = 0; i < 10; ++i)
        script.append(QStringLiteral("S: ") + block);
    ScriptedTransport transport(script);
    QTemporaryDir dir;
    MessageBounds bounds;
    qint64 written = 0;
    // Throws before it adds to the count, so written holds just the bytes that were let through.
    // Throwing is how the hook stops the retrieval.
    bounds.beforeWrite = [&written](qint64 bytes) {
        if (written + bytes > 300 * 1024)
            throw Failure(FailureKind::Local, QStringLiteral("reserve"));
        written += bytes;
    };
    Pop3Events events;
    Pop3Client client(events, transport);
    // Stays outside the try block so that a failed login is not mistaken for the reserve ending
    // the message.
    client.connectAndLogin(PopSettings());
    try {
        client.retrieve(1, dir.filePath(QStringLiteral("m")), 0, bounds);
        // ADD_FAILURE does not leave the test as FAIL would, so the file size below is still
        // checked.
        ADD_FAILURE() << "the reserve did not end the message";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Local);
    }
    // A block refused by the hook must not have reached the file, not even in part, if its size is
    // to stay within the 300 KB.
    EXPECT_LE(QFileInfo(dir.filePath(QStringLiteral("m"))).size(), 300 * 1024);
}

TEST(Pop3Limits, ABodyLineOfAnyLengthStreamsToTheFile)
{
    // Five times the limit that holds for header and reply lines, to show that it does not apply
    // to the body. The dot put before it in the script is the one POP3 adds to lines that start
    // with a dot, and the client has to remove it.
    const QByteArray longLine = QByteArray(5 * MaxLineBytes, 'b');
    ScriptedTransport transport(PopLogin + QStringList{"C: RETR 1", "S: +OK", "S: Subject: big", "S: ",
                                                       QStringLiteral("S: .") + QString::fromLatin1(longLine), "S: ."});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m"));
    EXPECT_FALSE(Retrieve(transport, file, Deadlines()));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing several megabytes.
    EXPECT_TRUE(in.readAll() == "Subject: big\r\n\r\n" + longLine + "\r\n")
        << "one dot taken off the start, the line whole";
}

TEST(Pop3Limits, AnEndlessHeaderOrReplyLineIsATemporaryFailure)
{
    const QString endless = QString(MaxLineBytes + 1, QLatin1Char('h'));
    const struct {
        QStringList script;
        // Whether the session goes on to TOP after the login. The first row already fails in the
        // greeting, so it has nothing more to call.
        bool top;
        QString text;
    } rows[] = {
        {{"C: <open>", QStringLiteral("S: +OK ") + endless},
         false,
         QStringLiteral("pop.test:110 sent a line longer than 1048576 bytes")},
        {PopLogin + QStringList{"C: TOP 1 0", "S: +OK", QStringLiteral("S: Subject: ") + endless}, true,
         QStringLiteral("pop.test:110 sent a line longer than 1048576 bytes")},
    };
    for (const auto &row : rows) {
        ScriptedTransport transport(row.script);
        Pop3Events events;
        Pop3Client client(events, transport);
        try {
            client.connectAndLogin(PopSettings());
            QByteArray header;
            if (row.top)
                client.top(1, header);
            // Reached only if nothing was thrown; FAIL then leaves the whole test, and rows after
            // it are not run.
            FAIL() << "no failure";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Temporary);
            EXPECT_EQ(failure.text(), row.text);
        }
    }
}

// Greeting and login have the floor time together, however the server
// spaces its lines.
TEST(ClientLimits, ATricklingGreetingMeetsTheLoginDeadline)
{
    QStringList smtp{"C: <open>"};
    // No single wait is longer than 400 ms, but the third answer would come at 1200 ms, past the
    // 1000 ms that Tight allows. A limit that started anew with each answer would let this login
    // pass.
    const QStringList pop{"C: <open>", "S+400: +OK hi", "C: USER u", "S+400: +OK", "C: PASS p", "S+400: +OK"};
    for (int i = 0; i < 10; ++i)
        smtp.append(QStringLiteral("S+400: 220-still greeting"));
    ScriptedTransport smtpTransport(smtp);
    const auto smtpFailure = SendThrough(smtpTransport, "x\r\n", Tight());
    ASSERT_TRUE(smtpFailure);
    EXPECT_EQ(smtpFailure->text(),
              QStringLiteral("Timed out waiting for the server's answer (mx.test:25): the greeting and "
                             "login took longer than the 1 s it may take"));
    // The greeting lines would come at 400, 800 and 1200 ms, so the client gives up while waiting
    // for the third.
    EXPECT_EQ(smtpTransport.now, 1000);

    ScriptedTransport popTransport(pop);
    Pop3Events events;
    Pop3Client client(events, popTransport);
    try {
        client.connectAndLogin(PopSettings(Tight()));
        FAIL() << "no failure";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Temporary);
        EXPECT_TRUE(
            failure.text().endsWith(QStringLiteral("the greeting and login took longer than the 1 s it may take")))
            << failure.text().toStdString();
    }
    EXPECT_EQ(popTransport.now, 1000);
}

// A server that announces a size and then sends without end is stopped
// once it is far past it; a count a little off is no fault.
TEST(Pop3Limits, AMessageFarBeyondItsAnnouncedSizeIsRefused)
{
    QStringList endless = PopLogin + QStringList{"C: RETR 1", "S: +OK 100 octets"};
    // About 1.2 MB against 100 octets announced. The default bounds carry no maximum of their own
    // here, so the announced size alone has to stop it.
    for (int i = 0; i < 12; ++i)
        endless.append(QStringLiteral("S: ") + QString(100 * 1024, QLatin1Char('e')));
    ScriptedTransport transport(endless);
    QTemporaryDir dir;
    const auto failure = Retrieve(transport, dir.filePath(QStringLiteral("m")), Deadlines());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::Temporary);
    EXPECT_EQ(failure->text(),
              QStringLiteral("pop.test:110 sent far more of message 1 than the 100 octets it announced"));

    // The message has 21 + 2 + 3 = 26 bytes with its line ends, against 10 announced. It must
    // still be taken, as servers may count a little differently.
    ScriptedTransport nearly(
        PopLogin + QStringList{"C: RETR 1", "S: +OK 10 octets", "S: Subject: a bit more", "S: ", "S: x", "S: ."});
    EXPECT_FALSE(Retrieve(nearly, dir.filePath(QStringLiteral("n")), Deadlines()));
}

TEST(Pop3Limits, TricklingHeadersMeetTheirDeadline)
{
    Deadlines d;
    d.messageFloorMs = 60000;
    // The server offers PIPELINING, so both TOP commands go out before the first of their answers
    // is read. The script depends on that order.
    QStringList script =
        PopLogin + QStringList{"C: CAPA", "S: +OK", "S: PIPELINING", "S: .", "C: TOP 1 0", "C: TOP 2 0", "S: +OK"};
    // Two headers of 16 KB add 16 s to the floor of 60 s. Lines come at 20, 40 and 60 s, and the
    // fourth, due at 80 s, is past the 76 s.
    for (int i = 0; i < 10; ++i)
        script.append(QStringLiteral("S+20000: X-Slow: %1").arg(i));
    ScriptedTransport transport(script);
    Pop3Events events;
    Pop3Client client(events, transport);
    try {
        client.connectAndLogin(PopSettings(d));
        client.topRange(1, 2);
        FAIL() << "no failure";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Temporary);
        // Two headers: the floor and the allowance for two common headers of 16 KB.
        EXPECT_TRUE(failure.text().endsWith(QStringLiteral("the headers took longer than the 76 s it may take")))
            << failure.text().toStdString();
    }
    EXPECT_LT(transport.now, 77000);
}

// Sets the variable for the whole process before each call, since TimeLimitsFromEnvironment reads
// it anew.
TEST(TimeLimits, TheEnvironmentChangesWhatItNamesAndNothingElse)
{
    struct Case {
        const char *text;
        int answerMs;
        qint64 floorMs;
        qint64 sessionMs;
    };
    // Expected values for unnamed limits come from a fresh Deadlines, so a changed default for
    // message or session needs no change here. The default answer time of 60000 ms is written out.
    const Deadlines defaults;
    // Values are given in seconds and kept in milliseconds, so message=12 becomes 12000. Blanks
    // around an entry are accepted, as the third row shows.
    const Case cases[] = {
        {"", 60000, defaults.messageFloorMs, defaults.sessionMs},
        {"answer=5", 5000, defaults.messageFloorMs, defaults.sessionMs},
        {" message=12 , session=600 ", 60000, 12000, 600000},
        {"answer=1,message=2,session=3", 1000, 2000, 3000},
    };
    for (const Case &c : cases) {
        qputenv("ZORVIK_TIME_LIMITS", c.text);
        const TimeLimits limits = TimeLimitsFromEnvironment();
        EXPECT_EQ(limits.answerMs, c.answerMs) << c.text;
        EXPECT_EQ(limits.deadlines.messageFloorMs, c.floorMs) << c.text;
        EXPECT_EQ(limits.deadlines.sessionMs, c.sessionMs) << c.text;
        EXPECT_EQ(limits.deadlines.bytesPerSecond, defaults.bytesPerSecond) << c.text;
    }
    // One example for each kind of refusal: no value, zero, not a number, an unknown name, a wrong
    // separator and a session time that is too long. A bad entry raises a Settings failure instead
    // of falling back to the defaults.
    for (const char *bad : {"answer", "answer=0", "answer=x", "idle=5", "answer=5;message=9", "session=90000"}) {
        qputenv("ZORVIK_TIME_LIMITS", bad);
        try {
            TimeLimitsFromEnvironment();
            ADD_FAILURE() << bad << " was taken";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Settings) << bad;
            EXPECT_TRUE(failure.text().startsWith(QStringLiteral("ZORVIK_TIME_LIMITS: "))) << bad;
        }
    }
    // The variable would otherwise stay set for later tests in the same process. The checks above
    // do not leave the test early, so this line is reached after a failed one as well.
    qunsetenv("ZORVIK_TIME_LIMITS");
}
