/*
 * Plays scripted IMAP dialogues against ImapClient and compares the transcript with the script,
 * which pins down the commands as well as their order. Lines with "C:" are what the client must
 * send, lines with "S:" what the server answers. Connecting and logging in happen while a Session
 * is constructed; run() then hands the client to the test, and a Failure raised on the way is kept
 * in the session for the test to inspect. Command tags count up from a1, so a command added to a
 * script shifts the tag of every later one.
 */
#include "platform/ImapClient.h"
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

// STARTTLS and LOGINDISABLED are offered only before TLS, so a client that kept this list would
// wrongly think login forbidden later.
const QStringList Greeting{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready"};
// On 143 TLS comes first; what the server offered before it counts no more.
const QStringList StartTls{
    "C: a1 STARTTLS", "S: a1 OK begin TLS", "C: <starttls>", "C: a2 CAPABILITY", "S: * CAPABILITY IMAP4rev1 AUTH=PLAIN",
    "S: a2 OK done"};
// On the wire the quote inside the password is escaped with a backslash. The OK carries a
// capability list, so no CAPABILITY command follows and the next command is a4.
const QStringList Login{"C: a3 LOGIN \"alice\" \"p\\\"w\"",
                        "S: a3 OK [CAPABILITY IMAP4rev1 UIDPLUS MOVE IDLE] logged in"};
// The UIDVALIDITY is above 2147483647, so it fits an unsigned 32-bit number but not a signed one.
const QStringList Select{"C: a4 SELECT \"INBOX\"",
                         "S: * FLAGS (\\Answered \\Deleted \\Seen)",
                         "S: * 2 EXISTS",
                         "S: * OK [UIDVALIDITY 3857529045] UIDs valid",
                         "S: * OK [UIDNEXT 9] next",
                         "S: a4 OK [READ-WRITE] SELECT completed"};
// The parts use up tags a1 to a4, so a script built on Ready goes on with a5. It must be defined
// after its parts, because globals in one source file are initialised in the order they are
// written.
const QStringList Ready = Greeting + StartTls + Login + Select;

ImapSettings AliceAt(quint16 port)
{
    ImapSettings settings;
    settings.host = QStringLiteral("imap.test");
    settings.port = port;
    settings.user = QStringLiteral("alice");
    // The quote in the password makes every LOGIN line exercise the escaping.
    settings.password = QStringLiteral("p\"w");
    return settings;
}

struct Session : zorvik::test::ScriptedClientSession<ImapClient, ImapEvents> {
    // With the default port the scripts expect STARTTLS before the login; tests that pass 10143
    // log in without it.
    explicit Session(const QStringList &script, quint16 port = ImapStartTlsPort)
        : ScriptedClientSession(script, AliceAt(port))
    {
    }
};

// A message as the server sends it in a literal: its size counts CR LF as two.
QStringList Literal(quint32 seq, quint32 uid, const QByteArray &bytes, const char *after = ")")
{
    // The number in braces counts the raw bytes: Mail1 is 14 + 2 + 9 + 8 = 33, line ends included.
    QStringList lines{QStringLiteral("S: * %1 FETCH (UID %2 BODY[] {%3}").arg(seq).arg(uid).arg(bytes.size())};
    QList<QByteArray> parts = bytes.split('\n');
    // What follows the last LF is taken off first, since it has no CR to remove. It is empty for
    // Mail1, so the closing line is a bare ")"; for Mail2 it is text, and the closing text follows
    // on the same line.
    QByteArray last = parts.takeLast();
    for (QByteArray part : parts) {
        // This relies on CR LF throughout; with a bare LF it would cut off a byte of the message.
        part.chop(1); // the CR
        lines.append(QStringLiteral("S: ") + QString::fromLatin1(part));
    }
    lines.append(QStringLiteral("S: ") + QString::fromLatin1(last + after));
    return lines;
}

// One line starts with a dot and one with ")", the character that also closes a FETCH answer, so
// only counting bytes can tell content from the end.
const QByteArray Mail1 = "Subject: one\r\n\r\n.dotted\r\n)paren\r\n";
const QByteArray Mail2 = "Subject: two\r\n\r\nno line end at the end";

} // namespace

TEST(ImapClient, StartTlsLoginSelectSearchFetchAndRemoveByUid)
{
    // The flags-only FETCH for message 2 arrives before a6 is answered and must not be taken for a
    // message body.
    const QStringList script =
        Ready +
        QStringList{"C: a5 UID SEARCH ALL", "S: * SEARCH 7 3", "S: a5 OK done", "C: a6 UID FETCH 3 (BODY.PEEK[])"} +
        Literal(1, 3, Mail1) +
        QStringList{"S: * 2 FETCH (FLAGS (\\Seen))", "S: a6 OK done", "C: a7 UID FETCH 7 (BODY.PEEK[])"} +
        Literal(2, 7, Mail2, " FLAGS ())") +
        QStringList{"S: a7 OK done",  "C: a8 UID STORE 3,7 +FLAGS.SILENT (\\Deleted)",
                    "S: a8 OK",       "C: a9 UID EXPUNGE 3,7",
                    "S: * 1 EXPUNGE", "S: * 1 EXPUNGE",
                    "S: a9 OK",       "C: a10 LOGOUT",
                    "S: * BYE",       "S: a10 OK"};
    Session s(script);
    QList<quint32> uids;
    s.run([&](ImapClient &c) {
        c.select(QStringLiteral("INBOX"));
        EXPECT_EQ(c.folder().uidValidity, 3857529045u);
        EXPECT_EQ(c.folder().exists, 2u);
        EXPECT_EQ(c.folder().uidNext, 9u);
        EXPECT_FALSE(c.folder().readOnly);
        // The server writes UIDPLUS in capitals, so the lookup has to ignore case.
        EXPECT_TRUE(c.offers("uidplus"));
        EXPECT_FALSE(c.offers("STARTTLS")) << "the capabilities after TLS and login count";
        // The server answers "7 3"; the client hands the UIDs back in ascending order, which also
        // makes the sets below read 3,7.
        uids = c.uidSearch("ALL");
        EXPECT_TRUE(c.fetch(3, s.file(1)));
        EXPECT_TRUE(c.fetch(7, s.file(2)));
        c.markDeleted(uids);
        c.expunge(uids);
        // Each EXPUNGE line lowers the count by one, 2 to 1 to 0. Both lines say 1 because the
        // second message moves up once the first is gone.
        EXPECT_EQ(c.folder().exists, 0u);
        c.logout();
    });
    EXPECT_EQ(s.transport.transcript, script) << s.why();
    EXPECT_EQ(uids, (QList<quint32>{3, 7}));
    EXPECT_EQ(s.read(1), Mail1) << "a line of the message that starts with ')' is the message's";
    EXPECT_EQ(s.read(2), Mail2) << "a literal may end in the middle of its line";
}

// After the login the server's list counts; without UIDPLUS an EXPUNGE would
// take every message marked \Deleted, so it goes out only when no other is.
TEST(ImapClient, ExpungeWithoutUidPlusOnlyWhenNoOtherMessageIsMarked)
{
    // Neither the greeting nor the login's OK lists capabilities, so the client has to ask twice,
    // with a1 and again with a3.
    const QStringList plain{"C: <open>",
                            "S: * OK ready",
                            "C: a1 CAPABILITY",
                            "S: * CAPABILITY IMAP4rev1",
                            "S: a1 OK",
                            "C: a2 LOGIN \"alice\" \"p\\\"w\"",
                            "S: a2 OK logged in",
                            "C: a3 CAPABILITY",
                            "S: * CAPABILITY IMAP4rev1 IDLE",
                            "S: a3 OK"};
    const QStringList mark{"C: a4 UID STORE 5 +FLAGS.SILENT (\\Deleted)", "S: a4 OK", "C: a5 UID SEARCH DELETED"};
    const QStringList clean =
        plain + mark + QStringList{"S: * SEARCH 5", "S: a5 OK", "C: a6 EXPUNGE", "S: * 1 EXPUNGE", "S: a6 OK"};
    // The search finds 2, 5 and 6 marked. Only 5 is the caller's, so the script ends without an
    // EXPUNGE and the failure must name 2,6.
    const QStringList other = plain + mark + QStringList{"S: * SEARCH 2 5 6", "S: a5 OK"};
    for (const QStringList &script : {clean, other}) {
        Session s(script, 10143);
        s.run([](ImapClient &c) {
            c.markDeleted({5});
            c.expunge({5});
        });
        EXPECT_EQ(s.transport.transcript, script) << s.why();
        EXPECT_EQ(s.failure.has_value(), script == other);
        if (script == other) {
            EXPECT_TRUE(s.failure->text().contains(QStringLiteral("2,6"))) << s.why();
        }
    }
}

TEST(ImapClient, MoveByMoveOrByCopyAndTheFolderMadeOnFirstUse)
{
    const QStringList login{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN \"alice\" \"p\\\"w\""};
    // The test passes 6, 4, 5; the client sorts them and sends the run as 4:6.
    const QStringList withMove = login + QStringList{"S: a1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] in",
                                                     "C: a2 UID MOVE 4:6 \"Taken\"", "S: a2 OK moved"};
    // Without MOVE the client copies, marks and expunges. TRYCREATE makes it create the folder and
    // repeat the copy, and the originals are marked only after a copy has been answered with OK.
    const QStringList withCopy = login + QStringList{"S: a1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in",
                                                     "C: a2 UID COPY 4:6 \"Taken\"",
                                                     "S: a2 NO [TRYCREATE] no such folder",
                                                     "C: a3 CREATE \"Taken\"",
                                                     "S: a3 OK",
                                                     "C: a4 UID COPY 4:6 \"Taken\"",
                                                     "S: a4 OK [COPYUID 1 4:6 1:3] copied",
                                                     "C: a5 UID STORE 4:6 +FLAGS.SILENT (\\Deleted)",
                                                     "S: a5 OK",
                                                     "C: a6 UID EXPUNGE 4:6",
                                                     "S: a6 OK"};
    // A NO without TRYCREATE ends the move: no folder is created and no copy is tried instead. A
    // full mailbox counts as temporary.
    const QStringList refused = login + QStringList{"S: a1 OK [CAPABILITY IMAP4rev1 MOVE] in",
                                                    "C: a2 UID MOVE 4:6 \"Taken\"", "S: a2 NO [OVERQUOTA] full"};
    for (const QStringList &script : {withMove, withCopy, refused}) {
        Session s(script, 10143);
        s.run([](ImapClient &c) { c.move({6, 4, 5}, QStringLiteral("Taken")); });
        EXPECT_EQ(s.transport.transcript, script) << s.why();
        EXPECT_EQ(s.failure.has_value(), script == refused) << s.why();
        if (script == refused) {
            EXPECT_EQ(s.failure->kind(), FailureKind::Temporary);
        }
    }
}

// The announced size is the bound of what is read: a server that sends more
// or a size that splits a line end is a failure, never a longer message.
TEST(ImapClient, AMessageIsReadToItsAnnouncedSizeAndNoFurther)
{
    const QStringList login{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN \"alice\" \"p\\\"w\"",
                            "S: a1 OK [CAPABILITY IMAP4rev1] in", "C: a2 UID FETCH 9 (BODY.PEEK[])"};
    struct Case {
        const char *name;
        QStringList server;
        bool fails;
        // The bytes on disk afterwards, also when the fetch fails: "more than announced" still
        // leaves the twelve announced bytes.
        QByteArray file;
    };
    // "Subject: a" is 10 bytes and its line end makes 12, so a size of 11 falls between CR and LF.
    const QList<Case> cases{
        {"exact", {"S: * 1 FETCH (UID 9 BODY[] {12}", "S: Subject: a", "S: )", "S: a2 OK"}, false, "Subject: a\r\n"},
        {"more than announced",
         {"S: * 1 FETCH (UID 9 BODY[] {12}", "S: Subject: a", "S: and more", "S: )", "S: a2 OK"},
         true,
         "Subject: a\r\n"},
        {"size inside a line end", {"S: * 1 FETCH (UID 9 BODY[] {11}", "S: Subject: a", "S: )", "S: a2 OK"}, true, ""},
        {"another message",
         {"S: * 1 FETCH (UID 8 BODY[] {12}", "S: Subject: a", "S: )", "S: a2 OK"},
         true,
         "Subject: a\r\n"},
        {"gone", {"S: a2 OK nothing"}, false, ""},
    };
    for (const Case &c : cases) {
        Session s(login + c.server, 10143);
        bool fetched = false;
        s.run([&](ImapClient &client) { fetched = client.fetch(9, s.file(1)); });
        EXPECT_EQ(s.failure.has_value(), c.fails) << c.name << ": " << s.why();
        // A message that is gone gives false without a failure. When fetch throws, the assignment
        // never happens and fetched keeps its initial false.
        EXPECT_EQ(fetched, !c.fails && !c.file.isEmpty()) << c.name;
        EXPECT_EQ(s.read(1), c.file) << c.name;
    }
}

TEST(ImapClient, LoginRefusals)
{
    const QStringList noTls{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1] ready"};
    const QStringList open{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1] ready", "C: a1 LOGIN \"alice\" \"p\\\"w\""};
    // LOGINDISABLED rules out LOGIN, so the client takes AUTHENTICATE PLAIN and sends the
    // credentials only after the server's "+".
    const QStringList plain{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready",
                            "C: a1 AUTHENTICATE PLAIN", "S: + ", "C: AGFsaWNlAHAidw=="};
    struct Case {
        const char *name;
        QStringList script;
        quint16 port;
        FailureKind kind;
    };
    // The response code decides the kind, not the NO itself: AUTHENTICATIONFAILED is permanent,
    // UNAVAILABLE temporary. A BYE in place of the greeting is temporary too.
    const QList<Case> cases{
        {"no STARTTLS on 143", noTls, ImapStartTlsPort, FailureKind::Permanent},
        {"wrong password", open + QStringList{"S: a1 NO [AUTHENTICATIONFAILED] Authentication failed."}, 10143,
         FailureKind::Permanent},
        {"server busy", open + QStringList{"S: a1 NO [UNAVAILABLE] try later"}, 10143, FailureKind::Temporary},
        {"plain refused", plain + QStringList{"S: a1 NO [AUTHENTICATIONFAILED] no"}, 10143, FailureKind::Permanent},
        {"no greeting", {"C: <open>", "S: * BYE too many connections"}, 10143, FailureKind::Temporary},
    };
    for (const Case &c : cases) {
        // There is no run() here, because the login already fails in the constructor.
        Session s(c.script, c.port);
        EXPECT_EQ(s.transport.transcript, c.script) << c.name;
        // The checks below dereference the failure, so the test has to stop here if there is none.
        ASSERT_TRUE(s.failure) << c.name;
        EXPECT_EQ(s.failure->kind(), c.kind) << c.name << ": " << s.why();
        EXPECT_FALSE(s.failure->text().contains(QStringLiteral("p\"w"))) << c.name;
        EXPECT_FALSE(s.transport.isOpen()) << c.name;
    }
}

TEST(ImapClient, IdleReportsNewMailAndTheQuietTimeAsNoNews)
{
    // The number after "S+" is a delay in the same milliseconds as the waits. The first wait sees
    // its new message after 500 + 200 = 700 of 2000; the line after that is 5000 away, so a wait
    // of 1000 stays quiet.
    const QStringList script{"C: <open>",
                             "S: * OK [CAPABILITY IMAP4rev1] ready",
                             "C: a1 LOGIN \"alice\" \"p\\\"w\"",
                             "S: a1 OK [CAPABILITY IMAP4rev1 IDLE] in",
                             "C: a2 EXAMINE \"INBOX\"",
                             "S: * 1 EXISTS",
                             "S: * OK [UIDVALIDITY 7] ok",
                             "S: a2 OK [READ-ONLY] done",
                             "C: a3 IDLE",
                             "S: + idling",
                             "S+500: * 1 FETCH (FLAGS (\\Seen))",
                             "S+200: * 2 EXISTS",
                             "S+5000: * 1 EXPUNGE",
                             "S+100: * 2 EXISTS",
                             "C: DONE",
                             "S: a3 OK idle done",
                             "C: a4 NOOP",
                             "S: * 3 EXISTS",
                             "S: a4 OK",
                             "C: a5 NOOP",
                             "S: a5 OK"};
    Session s(script, 10143);
    QList<bool> news;
    s.run([&](ImapClient &c) {
        EXPECT_TRUE(c.examine(QStringLiteral("INBOX")).readOnly);
        EXPECT_TRUE(c.idle());
        news.append(c.waitForNews(2000));  // a flag change is no news; the new message is
        news.append(c.waitForNews(1000));  // quiet
        news.append(c.waitForNews(10000)); // one gone and one come: as large as before, but new
        news.append(c.waitForNews(1000));
        // IDLE has to be ended before another command may be sent, so this must come before
        // noop().
        c.done();
        // The count goes from 2 to 3, which is news; the second NOOP brings no EXISTS line and so
        // reports none.
        news.append(c.noop());
        news.append(c.noop());
    });
    EXPECT_EQ(s.transport.transcript, script) << s.why();
    EXPECT_EQ(news, (QList<bool>{true, false, true, false, true, false}));
}

TEST(ImapClient, UidSetsAndFolderNames)
{
    // Sorted and without the second 3 the list is 1, 2, 3, 7, 9, 10; neighbours join into ranges,
    // which gives 1:3, 7 and 9:10.
    EXPECT_EQ(ImapClient::uidSet({9, 1, 2, 3, 7, 10, 3}), QByteArray("1:3,7,9:10"));
    EXPECT_EQ(ImapClient::uidSet({4}), QByteArray("4"));
    // Folder names travel in IMAP's modified UTF-7: "ü" becomes "&APw-" and a plain "&" becomes
    // "&-". The answer is OK but leaves out UIDVALIDITY, so select() must still fail.
    const QStringList script{"C: <open>",
                             "S: * OK [CAPABILITY IMAP4rev1] ready",
                             "C: a1 LOGIN \"alice\" \"p\\\"w\"",
                             "S: a1 OK [CAPABILITY IMAP4rev1] in",
                             "C: a2 SELECT \"Entw&APw-rfe/A&-B\"",
                             "S: * 0 EXISTS",
                             "S: a2 OK done"};
    Session s(script, 10143);
    s.run([](ImapClient &c) { c.select(QStringLiteral("Entwürfe/A&B")); });
    EXPECT_EQ(s.transport.transcript, script);
    ASSERT_TRUE(s.failure) << "a folder without UIDVALIDITY cannot key the seen-list";
    EXPECT_EQ(s.failure->kind(), FailureKind::Permanent);
}
