/*
 * Plays whole POP3 dialogues to Pop3Client and holds it to them line for line. A script lists the
 * "C: " lines the client must send and the "S: " lines it gets back, joined from shared pieces
 * such as Login, Retr1 and Capa. A Session logs in while it is built, then hands the client to the
 * steps a test passes to run(). A failure lands in s.failure, and the transcript is compared with
 * the script, so an extra, missing or misplaced command shows.
 */
#include "platform/Pop3Client.h"
#include "support/ClientSession.h"
#include "support/QtPrinters.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace zorvik;
using zorvik::test::ScriptedTransport;

namespace {

// Adds one line to a copy, so the shared pieces stay as they are. The left side must be a list:
// Login.mid(0, 3) + "S: -ERR no such user" gives four lines.
QStringList operator+(QStringList a, const char *line)
{
    a.append(QString::fromLatin1(line));
    return a;
}

// Other scripts cut this list by position: mid(0, 3) ends with USER sent and mid(0, 5) with PASS
// sent, each still unanswered. A line added here shifts those cuts.
const QStringList Login{"C: <open>", "S: +OK ready", "C: USER alice", "S: +OK", "C: PASS pw", "S: +OK logged in"};
const QStringList NoCapa{"C: CAPA", "S: -ERR unknown command"};
// The client asks for this list when it first needs it, before the first DELE or UIDL, and does
// not ask again. PIPELINING in it lets commands travel together; UIDL in it turns a refused UIDL
// into a failure.
const QStringList Capa{"C: CAPA", "S: +OK", "S: TOP", "S: UIDL", "S: PIPELINING", "S: ."};
// Message 1 as the server sends it (dot-stuffed) and as the file must hold it.
const QStringList Retr1{"S: +OK 40 octets", "S: Subject: one", "S: ", "S: ..dotted", "S: plain", "S: ..", "S: ."};
// Of the stuffed lines, "..dotted" loses one dot and ".." becomes ".", while the single "." ends
// the message and is not part of it. Lines in the file end in CR LF, the last one too.
const QByteArray File1 = "Subject: one\r\n\r\n.dotted\r\nplain\r\n.\r\n";
const QStringList Retr2{"S: +OK", "S: Subject: two", "S: ", "S: text", "S: ."};
const QByteArray File2 = "Subject: two\r\n\r\ntext\r\n";
const QStringList Retr3{"S: +OK", "S: Subject: three", "S: ", "S: x", "S: ."};
const QByteArray File3 = "Subject: three\r\n\r\nx\r\n";

// Overwrites host, user and password and leaves the rest as given, so a test sets just what it
// varies, such as port or pipelining.
Pop3Settings Alice(Pop3Settings settings)
{
    settings.host = QStringLiteral("pop.test");
    settings.user = QStringLiteral("alice");
    settings.password = QStringLiteral("pw");
    return settings;
}

// Connecting and logging in happen before any step runs: rows of EachRefusalIsTyped that do
// nothing afterwards still find a refused greeting, USER or PASS in failure.
struct Session : zorvik::test::ScriptedClientSession<Pop3Client, Pop3Events> {
    explicit Session(const QStringList &script, const Pop3Settings &given = {})
        : ScriptedClientSession(script, Alice(given))
    {
    }
};

// A row's session went as scripted, to the end or to the temporary failure
// the row names (none: it succeeded).
void ExpectOutcome(const Session &s, const char *name, const QStringList &script, const QString &failure)
{
    EXPECT_EQ(s.transport.transcript, script) << name;
    if (failure.isEmpty()) {
        EXPECT_FALSE(s.failure) << name << ": " << (s.failure ? s.failure->text().toStdString() : "");
        return;
    }
    // ASSERT leaves this function, since the lines below read the failure; the caller goes on with
    // its next row.
    ASSERT_TRUE(s.failure) << name;
    EXPECT_EQ(s.failure->kind(), FailureKind::Temporary) << name;
    EXPECT_EQ(s.failure->text(), failure) << name;
}

// Fetch both messages and delete them, as the receive sequence does.
void FetchAndDelete(Session &s)
{
    // No retrieval names a following message here, so RETR 2 waits until message 1 has been read,
    // even where pipelining is on.
    s.run([&](Pop3Client &c) {
        EXPECT_EQ(c.stat(), 2);
        c.retrieve(1, s.file(1));
        c.dele(1);
        c.retrieve(2, s.file(2));
        c.dele(2);
        c.quit();
    });
}

// CAPA stands after the first message because DELE 1 is the first call for which its answer
// matters: it decides whether DELE waits for its own reply or goes out with the next command.
const QStringList Serial = Login + QStringList{"C: STAT", "S: +OK 2 90", "C: RETR 1"} + Retr1 + NoCapa +
                           QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} + Retr2 +
                           QStringList{"C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye"};
// With PIPELINING each DELE travels with the next command.
const QStringList Pipelined = Login + QStringList{"C: STAT", "S: +OK 2 90", "C: RETR 1"} + Retr1 + Capa +
                              QStringList{"C: DELE 1", "C: RETR 2", "S: +OK"} + Retr2 +
                              QStringList{"C: DELE 2", "C: QUIT", "S: +OK", "S: +OK bye"};

// Three messages, each retrieval naming the one to come, as the receive
// sequence does.
void FetchThree(Session &s)
{
    s.run([&](Pop3Client &c) {
        for (int n = 1; n <= 3; ++n) {
            // The third argument is the message wanted next, 0 for none: the three calls pass 2, 3
            // and 0.
            c.retrieve(n, s.file(n), n < 3 ? n + 1 : 0);
            c.dele(n);
        }
        c.quit();
    });
}

// Once the server has offered PIPELINING, the RETR of the message to come
// goes out before the message in hand is read.
const QStringList Ahead =
    Login + QStringList{"C: RETR 1"} + Retr1 + Capa + QStringList{"C: DELE 1", "C: RETR 2", "C: RETR 3", "S: +OK"} +
    Retr2 + QStringList{"C: DELE 2"} + Retr3 + QStringList{"C: DELE 3", "C: QUIT", "S: +OK", "S: +OK", "S: +OK bye"};
const QStringList SerialThree = Login + QStringList{"C: RETR 1"} + Retr1 + NoCapa +
                                QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} + Retr2 +
                                QStringList{"C: DELE 2", "S: +OK", "C: RETR 3"} + Retr3 +
                                QStringList{"C: DELE 3", "S: +OK", "C: QUIT", "S: +OK bye"};

} // namespace

TEST(Pop3Client, FetchAndDeleteWithAndWithoutPipelining)
{
    for (const QStringList &script : {Serial, Pipelined}) {
        Session s(script);
        FetchAndDelete(s);
        EXPECT_EQ(s.transport.transcript, script);
        // The text after << is evaluated only when the check fails, that is, when there is a
        // failure to read.
        EXPECT_FALSE(s.failure) << s.failure->text().toStdString();
        EXPECT_EQ(s.read(1), File1) << "dot-stuffing undone";
        EXPECT_EQ(s.read(2), File2);
    }
    Pop3Settings off;
    off.pipelining = false;
    const QStringList declined = Login + QStringList{"C: STAT", "S: +OK 2 90", "C: RETR 1"} + Retr1 + Capa +
                                 QStringList{"C: DELE 1", "S: +OK", "C: RETR 2"} + Retr2 +
                                 QStringList{"C: DELE 2", "S: +OK", "C: QUIT", "S: +OK bye"};
    Session s(declined, off);
    FetchAndDelete(s);
    EXPECT_EQ(s.transport.transcript, declined) << "offered but not wanted: one command at a time";
}

TEST(Pop3Client, TheNextRetrGoesOutAheadOnlyWherePipeliningIsOffered)
{
    // In Ahead, retrieve(1) already names message 2, but CAPA has not been asked yet, so RETR 2
    // waits for DELE 1. RETR 3 is the first to go ahead, right behind RETR 2. Replies keep the
    // order of the commands: DELE 2 is sent after RETR 3, so its +OK follows message 3.
    for (const QStringList &script : {Ahead, SerialThree}) {
        Session s(script);
        FetchThree(s);
        EXPECT_EQ(s.transport.transcript, script);
        EXPECT_FALSE(s.failure) << s.failure->text().toStdString();
        EXPECT_EQ(s.read(1), File1);
        EXPECT_EQ(s.read(2), File2);
        EXPECT_EQ(s.read(3), File3);
    }
}

// A message asked for ahead that is then not retrieved is read and passed
// over before the next reply; one the server refuses fails its retrieval.
TEST(Pop3Client, ARetrSentAheadKeepsTheDialogueInStep)
{
    const QStringList start = Login + QStringList{"C: RETR 1"} + Retr1 + Capa +
                              QStringList{"C: DELE 1", "C: RETR 2", "C: RETR 3", "S: +OK"} + Retr2;
    const struct {
        const char *name;
        QStringList script;
        bool third; // message 3 retrieved after all
        const char *failure;
    } rows[] = {
        {"not wanted", start + QStringList{"C: QUIT"} + Retr3 + QStringList{"S: +OK bye"}, false, nullptr},
        {"refused", start + QStringList{"S: -ERR no such message", "C: QUIT", "S: +OK bye"}, true,
         "RETR refused by pop.test:110: -ERR no such message"},
    };
    for (const auto &row : rows) {
        Session s(row.script);
        s.run([&](Pop3Client &c) {
            c.retrieve(1, s.file(1), 2);
            c.dele(1);
            c.retrieve(2, s.file(2), 3);
            if (row.third)
                c.retrieve(3, s.file(3));
        });
        EXPECT_EQ(s.failure ? s.failure->text().toStdString() : std::string(), row.failure ? row.failure : "")
            << row.name;
        // Cleared so that the next run shows its own outcome: a refused RETR must leave the
        // connection usable.
        s.failure.reset();
        // In the "not wanted" row QUIT goes out with message 3 still unread. Taking the +OK of
        // RETR 3 for the answer to QUIT would leave the transcript short.
        s.run([](Pop3Client &c) { c.quit(); });
        EXPECT_FALSE(s.failure) << row.name << ": QUIT in step";
        EXPECT_EQ(s.transport.transcript, row.script) << row.name;
        EXPECT_EQ(s.read(2), File2) << row.name;
        EXPECT_TRUE(s.read(3).isEmpty() || s.read(3) == "<missing>") << row.name << ": nothing of message 3 kept";
    }
}

TEST(Pop3Client, UidlAndTop)
{
    const QStringList script = Login + Capa +
                               QStringList{"C: UIDL", "S: +OK", "S: 1 XQ1", "S: 2  0f:aa~!", "S: junk", "S: ."} +
                               QStringList{"C: TOP 2 0", "S: +OK", "S: Subject: two", "S: ..x: y", "S: ."} +
                               QStringList{"C: TOP 1 0", "C: TOP 2 0",      "S: +OK", "S: Subject: one", "S: .",
                                           "S: +OK",     "S: Subject: two", "S: .",   "C: QUIT",         "S: +OK"};
    Session s(script);
    // uidl(2) returns three entries for three lines, so its argument does not cap the list. Two
    // spaces before an id are skipped, and "junk" becomes number 0 with an empty id.
    s.run([](Pop3Client &c) {
        // A line that says nothing is kept as such: the caller checks the listing against STAT.
        EXPECT_EQ(c.uidl(2), (QList<Pop3Uid>{{1, "XQ1"}, {2, "0f:aa~!"}, {0, ""}}));
        QByteArray header;
        ASSERT_TRUE(c.top(2, header));
        EXPECT_EQ(header, QByteArray("Subject: two\r\n.x: y\r\n"));
        EXPECT_EQ(c.topRange(1, 2), (QList<QByteArray>{"Subject: one\r\n", "Subject: two\r\n"}));
        c.quit();
    });
    EXPECT_EQ(s.transport.transcript, script);
    EXPECT_FALSE(s.failure);
}

// Whether a server has UIDL is what its CAPA says; a server without CAPA
// that refuses UIDL has none. A server that lists UIDL and then refuses it,
// or refuses STAT or LIST, fails for now with its reply.
TEST(Pop3Client, ListingsAndTheirRefusals)
{
    struct Row {
        const char *name;
        QStringList script;
        std::function<void(Pop3Client &)> steps;
        QString failure; // empty: none
    };
    // UIDL can be missing in two ways: an empty optional when the server lacks it, and a failure
    // when CAPA lists it but the command is refused. STAT and LIST are sent without asking CAPA
    // first.
    const Row rows[] = {
        {"no CAPA, UIDL refused: no UIDL",
         Login + NoCapa + QStringList{"C: UIDL", "S: -ERR unknown", "C: QUIT", "S: +OK"},
         [](Pop3Client &c) {
             EXPECT_FALSE(c.uidl(1).has_value());
             c.quit();
         },
         {}},
        {"CAPA without UIDL: not asked",
         Login + QStringList{"C: CAPA", "S: +OK", "S: TOP", "S: .", "C: QUIT", "S: +OK"},
         [](Pop3Client &c) {
             EXPECT_FALSE(c.uidl(1).has_value());
             c.quit();
         },
         {}},
        {"CAPA with UIDL, UIDL refused", Login + Capa + QStringList{"C: UIDL", "S: -ERR [SYS/TEMP] index busy"},
         [](Pop3Client &c) { c.uidl(1); }, QStringLiteral("UIDL refused by pop.test:110: -ERR [SYS/TEMP] index busy")},
        {"STAT refused", Login + QStringList{"C: STAT", "S: -ERR mailbox locked"}, [](Pop3Client &c) { c.stat(); },
         QStringLiteral("STAT refused by pop.test:110: -ERR mailbox locked")},
        {"STAT without a count", Login + QStringList{"C: STAT", "S: +OK many"}, [](Pop3Client &c) { c.stat(); },
         QStringLiteral("pop.test:110 answered STAT with no message count: +OK many")},
        {"LIST refused", Login + QStringList{"C: LIST", "S: -ERR not now"}, [](Pop3Client &c) { c.list(2); },
         QStringLiteral("LIST refused by pop.test:110: -ERR not now")},
        {"LIST",
         Login + QStringList{"C: LIST", "S: +OK", "S: 1 120", "S: 2 x", "S: .", "C: QUIT", "S: +OK"},
         [](Pop3Client &c) {
             // A size that is not a number becomes -1 and the message keeps its place: "2 x" gives
             // {2, -1}.
             EXPECT_EQ(c.list(2), (QList<Pop3Size>{{1, 120}, {2, -1}}));
             c.quit();
         },
         {}},
    };
    for (const Row &row : rows) {
        Session s(row.script);
        s.run(row.steps);
        ExpectOutcome(s, row.name, row.script, row.failure);
    }
}

TEST(Pop3Client, EachRefusalIsTyped)
{
    struct Row {
        const char *name;
        QStringList script;
        std::function<void(Session &)> steps;
        FailureKind kind;
        QString text;
    };
    const auto fetch1 = [](Session &s) { s.run([&](Pop3Client &c) { c.retrieve(1, s.file(1)); }); };
    const auto nothing = [](Session &) {};
    using K = FailureKind;
    // A code in brackets decides the kind where there is one: [IN-USE] and [SYS/TEMP] are
    // temporary, [SYS/PERM] and [AUTH] permanent. Without a code the command decides: a refused
    // USER is permanent, a refused greeting, RETR or DELE temporary. The pipelined DELE is
    // answered after QUIT has gone out, so its text has to name the message, "DELE 1".
    const Row rows[] = {
        {"greeting", QStringList{"C: <open>", "S: -ERR go away"}, nothing, K::Temporary,
         "pop.test did not greet with +OK: -ERR go away"},
        {"USER", Login.mid(0, 3) + "S: -ERR no such user", nothing, K::Permanent,
         "USER refused by pop.test:110: -ERR no such user"},
        {"PASS", Login.mid(0, 5) + "S: -ERR [AUTH] Authentication failed.", nothing, K::Permanent,
         "Login refused by pop.test:110: -ERR [AUTH] Authentication failed."},
        {"PASS while the box is in use", Login.mid(0, 5) + "S: -ERR [IN-USE] locked", nothing, K::Temporary,
         "Login refused by pop.test:110: -ERR [IN-USE] locked"},
        {"PASS, server trouble", Login.mid(0, 5) + "S: -ERR [SYS/TEMP] try later", nothing, K::Temporary,
         "Login refused by pop.test:110: -ERR [SYS/TEMP] try later"},
        {"RETR", Login + "C: RETR 1" + "S: -ERR no such message", fetch1, K::Temporary,
         "RETR refused by pop.test:110: -ERR no such message"},
        {"RETR for good", Login + "C: RETR 1" + "S: -ERR [SYS/PERM] broken", fetch1, K::Permanent,
         "RETR refused by pop.test:110: -ERR [SYS/PERM] broken"},
        {"DELE", Login + NoCapa + "C: DELE 1" + "S: -ERR cannot",
         [](Session &s) { s.run([](Pop3Client &c) { c.dele(1); }); }, K::Temporary,
         "DELE refused by pop.test:110: -ERR cannot"},
        {"a pipelined DELE, refused: found at the next command",
         Login + Capa + "C: DELE 1" + "C: QUIT" + "S: -ERR cannot" + "S: +OK",
         [](Session &s) { s.run([](Pop3Client &c) { c.dele(1), c.quit(); }); }, K::Temporary,
         "DELE 1 refused by pop.test:110: -ERR cannot"},
        {"connection refused", QStringList{"C: <open>", "S: <refused>"}, nothing, K::Temporary,
         "Connection to pop.test:110 refused"},
        {"host not found", QStringList{"C: <open>", "S: <not found>"}, nothing, K::Temporary,
         "Host pop.test:110 not found"},
    };
    for (const Row &row : rows) {
        Session s(row.script);
        row.steps(s);
        EXPECT_EQ(s.transport.transcript, row.script) << row.name;
        ASSERT_TRUE(s.failure) << row.name;
        EXPECT_EQ(s.failure->kind(), row.kind) << row.name;
        EXPECT_EQ(s.failure->text(), row.text) << row.name;
    }
}

// Broken off or silent before each answer in turn: a temporary failure,
// nothing sent after the cut, and the message in hand is not marked.
TEST(Pop3Client, ADialogueCutAtEachStep)
{
    const std::pair<QStringList, void (*)(Session &)> dialogues[] = {
        {Serial, FetchAndDelete}, {Pipelined, FetchAndDelete}, {Ahead, FetchThree}};
    for (const auto &[script, fetch] : dialogues) {
        for (qsizetype i = 0; i < script.size(); ++i) {
            // A cut can stand only where the server speaks. Message lines count too, so the
            // dialogue is also broken in the middle of a message.
            if (!script.at(i).startsWith(QStringLiteral("S: ")))
                continue;
            for (const char *cut : {"S: <drop>", "S: <silence>"}) {
                const QStringList shortened = script.mid(0, i) + cut;
                Session s(shortened);
                fetch(s);
                EXPECT_EQ(s.transport.transcript, shortened) << "cut at " << i << " " << cut;
                // This holds for the answer to QUIT too, since a POP3 server removes the marked
                // messages at that point.
                ASSERT_TRUE(s.failure) << "cut at " << i;
                EXPECT_EQ(s.failure->kind(), FailureKind::Temporary);
                const QString expected =
                    QLatin1String(cut).contains(QLatin1String("drop"))
                        ? QStringLiteral("Connection to pop.test:110 lost while waiting for the server's answer")
                        : QStringLiteral("Timed out after 60 s waiting for the server's answer (pop.test:110)");
                EXPECT_TRUE(s.failure->text().startsWith(expected)) << s.failure->text().toStdString();
            }
        }
    }
}

TEST(Pop3Client, Port995IsTlsFromTheStart)
{
    // TLS is opened before the greeting is read; the login after it is the usual one. With no DELE
    // or UIDL to send, CAPA is not asked.
    const QStringList script{"C: <open tls>", "S: +OK ready", "C: USER alice", "S: +OK",
                             "C: PASS pw",    "S: +OK",       "C: QUIT",       "S: +OK"};
    Pop3Settings tls;
    tls.port = 995;
    Session s(script, tls);
    s.run([](Pop3Client &c) { c.quit(); });
    EXPECT_EQ(s.transport.transcript, script);
    EXPECT_FALSE(s.failure);
}

// A DELE sent ahead and refused is raised once the message that travelled
// with it has been read whole, so the dialogue is still in step for QUIT.
TEST(Pop3Client, ARefusedDeleSentAheadLeavesTheDialogueInStep)
{
    // The refusal of DELE 1 arrives before message 2, yet that message is read to its end before
    // the failure leaves retrieve(2). Thrown at once, it would leave message 2 in the stream,
    // ahead of the reply to QUIT.
    const QStringList script = Login + QStringList{"C: RETR 1"} + Retr1 + Capa +
                               QStringList{"C: DELE 1", "C: RETR 2", "S: -ERR [SYS/PERM] cannot"} + Retr2 +
                               QStringList{"C: QUIT", "S: +OK bye"};
    Session s(script);
    s.run([&](Pop3Client &c) {
        c.retrieve(1, s.file(1));
        c.dele(1);
        c.retrieve(2, s.file(2));
    });
    ASSERT_TRUE(s.failure);
    EXPECT_EQ(s.failure->kind(), FailureKind::Permanent);
    EXPECT_EQ(s.failure->text(), QStringLiteral("DELE 1 refused by pop.test:110: -ERR [SYS/PERM] cannot"));
    s.failure.reset();
    s.run([](Pop3Client &c) { c.quit(); });
    EXPECT_FALSE(s.failure);
    EXPECT_EQ(s.transport.transcript, script);
}
