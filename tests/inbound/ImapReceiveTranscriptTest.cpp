#include "MailFixtures.h"
#include "config/ImportSettings.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "platform/ImapClient.h"
#include "support/ReceiveRun.h"
#include "support/ScriptedConnections.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

#include <optional>

using namespace zorvik;
using namespace zorvik::test;

namespace {

const QByteArray Behind = FixtureMail("ZORVIK - EXPORTFILE - behind", "behind");
const QByteArray Big = FixtureMail("ZORVIK - EXPORTFILE - big", "big");
constexpr quint32 Validity = 77;

// A station that fetches over IMAP from imap.test through scripted
// connections: the whole receive stage runs by transcript.
struct ImapTranscriptStation : TestStation {
    ScriptedConnections connections;
    ImapTranscriptStation()
    {
        for (const char *dir : {"mes", "atm"})
            QDir().mkpath(path(QLatin1String(dir)));
        Station &s = station;
        s.connections = &connections;
        s.PopHost = QStringLiteral("imap.test");
        s.PopPort = QStringLiteral("1143");
        s.UserId = QStringLiteral("alice");
        s.Password = QStringLiteral("secret-pw");
        s.DownloadMode = DownloadChoice::AllMail;
        s.ImportProtocol = MailProtocol::Imap;
        s.MaxMessageMB = 1;
        s.ReserveMB = 0;
    }
    std::optional<Failure> receive() { return ReceiveFailure(station, session); }
    QStringList files(const char *folder) const
    {
        return QDir(path(QLatin1String(folder))).entryList(QDir::Files, QDir::Name);
    }
    QString memo() const { return view.memo.join(QLatin1Char('\n')); }
};

// One connection's dialogue; tags count from a1 on each.
struct Dialogue {
    QStringList lines;
    int tag = 0;

    QString next() { return QStringLiteral("a%1").arg(++tag); }
    Dialogue &login()
    {
        lines << "C: <open>"
              << "S: * OK [CAPABILITY IMAP4rev1 UIDPLUS] ready";
        const QString t = next();
        lines << QStringLiteral("C: %1 LOGIN \"alice\" \"secret-pw\"").arg(t)
              << QStringLiteral("S: %1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in").arg(t);
        return *this;
    }
    Dialogue &select(int exists)
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 SELECT \"INBOX\"").arg(t) << QStringLiteral("S: * %1 EXISTS").arg(exists)
              << QStringLiteral("S: * OK [UIDVALIDITY %1] valid").arg(Validity)
              << QStringLiteral("S: %1 OK [READ-WRITE] selected").arg(t);
        return *this;
    }
    Dialogue &search(const QString &uids)
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 UID SEARCH ALL").arg(t) << QStringLiteral("S: * SEARCH %1").arg(uids)
              << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
    // The server's RFC822.SIZE of each UID asked for.
    Dialogue &sizes(const QString &set, const QList<std::pair<quint32, qint64>> &sizes)
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 UID FETCH %2 (RFC822.SIZE)").arg(t, set);
        int seq = 0;
        for (const auto &[uid, size] : sizes)
            lines << QStringLiteral("S: * %1 FETCH (UID %2 RFC822.SIZE %3)").arg(++seq).arg(uid).arg(size);
        lines << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
    // The literal's lines as the server sends them; its size counts CR LF as two.
    void literal(const QByteArray &bytes)
    {
        QList<QByteArray> parts = bytes.split('\n');
        parts.removeLast(); // the mail ends with CR LF
        for (QByteArray part : parts)
            lines << QStringLiteral("S: ") + QString::fromLatin1(part.chopped(1));
        lines << "S: )";
    }
    Dialogue &header(quint32 uid, const QByteArray &mail)
    {
        const QString t = next();
        const QByteArray head = mail.left(mail.indexOf("\r\n\r\n") + 4);
        lines << QStringLiteral("C: %1 UID FETCH %2 (BODY.PEEK[HEADER]<0.%3>)").arg(t).arg(uid).arg(MaxLineBytes)
              << QStringLiteral("S: * 1 FETCH (UID %1 BODY[HEADER]<0> {%2}").arg(uid).arg(head.size());
        literal(head);
        lines << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
    // The message in a literal of its true size.
    Dialogue &fetch(quint32 uid, const QByteArray &mail)
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 UID FETCH %2 (BODY.PEEK[])").arg(t).arg(uid)
              << QStringLiteral("S: * 1 FETCH (UID %1 BODY[] {%2}").arg(uid).arg(mail.size());
        literal(mail);
        lines << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
    // A literal that announces this size: the client must not read on.
    Dialogue &announce(quint32 uid, qint64 size)
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 UID FETCH %2 (BODY.PEEK[])").arg(t).arg(uid)
              << QStringLiteral("S: * 1 FETCH (UID %1 BODY[] {%2}").arg(uid).arg(size);
        return *this;
    }
    Dialogue &expunge(const QString &set)
    {
        QString t = next();
        lines << QStringLiteral("C: %1 UID STORE %2 +FLAGS.SILENT (\\Deleted)").arg(t, set)
              << QStringLiteral("S: %1 OK").arg(t);
        t = next();
        lines << QStringLiteral("C: %1 UID EXPUNGE %2").arg(t, set) << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
    Dialogue &logout()
    {
        const QString t = next();
        lines << QStringLiteral("C: %1 LOGOUT").arg(t) << "S: * BYE" << QStringLiteral("S: %1 OK").arg(t);
        return *this;
    }
};

} // namespace

// Larger than the maximum by its RFC822.SIZE: never fetched, its header held,
// skipped from then on; the mail behind it comes.
TEST(ImapReceiveTranscript, AMessageOverTheMaximumBySizeIsHeldByItsHeaderAndNotFetched)
{
    ImapTranscriptStation t;
    const qint64 huge = 5LL << 20;
    const QStringList script = Dialogue()
                                   .login()
                                   .select(2)
                                   .search("1 2")
                                   .sizes("1:2", {{1, huge}, {2, Behind.size()}})
                                   .header(1, Big)
                                   .fetch(2, Behind)
                                   .expunge("2")
                                   .logout()
                                   .lines;
    t.connections.imap.emplace_back(script);
    const std::optional<Failure> failure = t.receive();
    EXPECT_FALSE(failure) << failure->text().toStdString();
    EXPECT_EQ(t.connections.imap.front().transcript, script);
    EXPECT_TRUE(t.read(QStringLiteral("held/held00001.hdr")).contains("Subject: ZORVIK - EXPORTFILE - big"));
    const QStringList held = HeldMailList(t.station.AppDir);
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held.first().contains(QStringLiteral("larger than the maximum message size of 1 MB (%1 bytes "
                                                     "announced)")
                                          .arg(huge)))
        << held.first().toStdString();
    EXPECT_TRUE(t.memo().contains(QStringLiteral("Message UID 1 is not fetched")));
    EXPECT_EQ(SeenList(SeenListPath(t.station)).state(ImapClient::key(Validity, 1)), SeenList::State::SetAside);
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains("EXPORTFILE - behind"));
    EXPECT_EQ(t.session.SessionHeld, 1);
    EXPECT_EQ(t.session.SessionReceived, 1);
    EXPECT_EQ(t.session.SessionStatus, ExitFailed) << "a held message is the sysop's to look at";
}

// A literal that announces more than the bounds allow is not read: nothing
// of it is kept, it stays on the server, and the mail behind comes over a
// new connection. Its RFC822.SIZE said little, and the literal says:
//   more than the maximum message size, or
//   (no maximum) far more than the RFC822.SIZE.
TEST(ImapReceiveTranscript, ALiteralPastItsBoundsIsNotReadAndTheMailBehindComesOverANewConnection)
{
    struct Row {
        const char *name;
        int maxMB;
        qint64 announced;
        const char *logged;
    };
    for (const Row &row : {Row{"past the maximum", 1, 2LL << 20, "more than the maximum message size of 1048576 bytes"},
                           Row{"far past its size", 0, 5LL << 20, "far more than the 300 octets of its RFC822.SIZE"}}) {
        SCOPED_TRACE(row.name);
        ImapTranscriptStation t;
        t.station.MaxMessageMB = row.maxMB;
        const QStringList first = Dialogue()
                                      .login()
                                      .select(2)
                                      .search("1 2")
                                      .sizes("1:2", {{1, 300}, {2, Behind.size()}})
                                      .announce(1, row.announced)
                                      .lines;
        const QStringList second = Dialogue()
                                       .login()
                                       .select(2)
                                       .header(1, Big)
                                       .select(2)
                                       .search("1 2")
                                       .sizes("2", {{2, Behind.size()}})
                                       .fetch(2, Behind)
                                       .expunge("2")
                                       .logout()
                                       .lines;
        // The client connects again over the same transport: one script.
        t.connections.imap.emplace_back(first + second);
        const std::optional<Failure> failure = t.receive();
        EXPECT_FALSE(failure) << failure->text().toStdString();
        EXPECT_EQ(t.connections.imap.front().transcript, first + second);
        EXPECT_TRUE(t.memo().contains(QLatin1String(row.logged))) << t.memo().toStdString();
        EXPECT_TRUE(t.memo().contains(QStringLiteral("Message UID 1 could not be fetched")));
        EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
        EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains("EXPORTFILE - behind"));
        EXPECT_TRUE(QDir(t.path(QStringLiteral("work"))).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(SeenList(SeenListPath(t.station)).state(ImapClient::key(Validity, 1)), SeenList::State::Unknown)
            << "one session is not yet three";
        EXPECT_EQ(t.session.SessionStatus, ExitTemporary);
        EXPECT_EQ(t.session.SessionReceived, 1);
    }
}

// The same message past its bounds in three sessions running is set aside
// in the third (listed as held on the server) and left alone in the fourth.
TEST(ImapReceiveTranscript, AMessagePastItsBoundsInThreeSessionsIsSetAside)
{
    QByteArray seen;
    for (int session = 1; session <= 4; ++session) {
        SCOPED_TRACE(session);
        ImapTranscriptStation t;
        if (!seen.isEmpty())
            t.write(QStringLiteral("seen.list"), seen);
        // Set aside, it is not even asked for its size.
        const QStringList script =
            session < 4 ? Dialogue().login().select(1).search("1").sizes("1", {{1, 300}}).announce(1, 2LL << 20).lines +
                              Dialogue().login().select(1).header(1, Big).select(1).search("1").logout().lines
                        : Dialogue().login().select(1).search("1").logout().lines;
        t.connections.imap.emplace_back(script);
        const std::optional<Failure> failure = t.receive();
        EXPECT_FALSE(failure) << failure->text().toStdString();
        EXPECT_EQ(t.connections.imap.front().transcript, script);
        const SeenList::State state = SeenList(SeenListPath(t.station)).state(ImapClient::key(Validity, 1));
        EXPECT_EQ(state, session >= 3 ? SeenList::State::SetAside : SeenList::State::Unknown);
        EXPECT_EQ(t.view.memo.filter(QStringLiteral("HELD:")).size(), session == 3 ? 1 : 0);
        if (session == 3) {
            const QStringList held = HeldMailList(t.station.AppDir);
            ASSERT_EQ(held.size(), 1);
            EXPECT_TRUE(held.first().contains(QStringLiteral("could not be fetched in 3 sessions")))
                << held.first().toStdString();
        }
        if (session == 4) {
            EXPECT_TRUE(t.memo().contains(QStringLiteral("Message UID 1 was set aside in an earlier session")));
            EXPECT_EQ(t.session.SessionStatus, ExitDone);
        }
        EXPECT_TRUE(t.files("mes").isEmpty());
        seen = t.read(QStringLiteral("seen.list"));
    }
}

// A message whose literal would leave the station's volume with less than
// its free-space reserve: not a byte of it is written, nothing is removed on
// the server (the connection is out of step, so not even what came before),
// and the session ends with a local failure naming the reserve.
TEST(ImapReceiveTranscript, ALiteralThatWouldEatTheFreeSpaceReserveIsNotWritten)
{
    ImapTranscriptStation t;
    t.station.MaxMessageMB = 0;
    t.station.ReserveMB = 1;
    const qint64 vast = 1LL << 55; // 32 PiB
    const QStringList script = Dialogue()
                                   .login()
                                   .select(2)
                                   .search("1 2")
                                   .sizes("1:2", {{1, Behind.size()}, {2, vast}})
                                   .fetch(1, Behind)
                                   .announce(2, vast)
                                   .lines;
    t.connections.imap.emplace_back(script);
    const std::optional<Failure> failure = t.receive();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::Local) << failure->text().toStdString();
    EXPECT_TRUE(failure->text().contains(QStringLiteral("reserve"))) << failure->text().toStdString();
    EXPECT_EQ(t.connections.imap.front().transcript, script);
    EXPECT_TRUE(QDir(t.path(QStringLiteral("work"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(t.files("mes"), (QStringList{"mes00001.txt", "totalmes.mes"}));
    EXPECT_EQ(SeenList(SeenListPath(t.station)).state(ImapClient::key(Validity, 1)), SeenList::State::Delivered)
        << "the next session removes it without delivering it again";
}
