// Who may send traffic into the BBS, over real Postfix and Dovecot: stations
// with keys sign what they send, and a station with a partner list holds
// every mail it cannot trust.
#include "StackStation.h"
#include "config/Station.h"
#include "config/ConfigBackup.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/TextFile.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"
#include "support/ZipWrite.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The bid stands in the header line and in the title, so a search of mail.in for it tells whether
// this bulletin was imported.
QByteArray Bulletin(const char *bid)
{
    return "SB ALL @ WW < TE1ABC $" + QByteArray(bid) + "\r\nTitle " + bid + "\r\nbody\r\n/EX\r\n";
}

// A station directory run by the real program (sessions and --keygen).
struct Peer {
    // Owned by the test and shared by its peers, each with its own folder inside it. It must be
    // declared before the peers so that it outlives them.
    QTemporaryDir &home;
    QString root;
    RecordingView view;
    // The key file lies in the data folder that run() hands to the program, and the peers of one
    // test share it. view and secrets are declared before station because members are built in
    // that order and station is constructed from both.
    SodiumSecretStore secrets;
    Station station;

    Peer(QTemporaryDir &homeDir, const QString &name, const QString &user, const MailStack &stack)
        : home(homeDir),
          root(homeDir.filePath(name)),
          secrets(homeDir.filePath(QStringLiteral("data/zorvik/secret.key"))),
          station(view, SystemClock::instance(), SystemShell::instance(), secrets)
    {
        SetUpStackStation(station, root, name, user, stack);
    }
    // The From address it sends with (a forger sends in another's name).
    void sendAs(const QString &address)
    {
        // Changes the sender address and leaves the login alone. It has to be saved, since the
        // sessions run in a separate process that knows only what is on disk.
        station.EmailAddress = address;
        SaveMainSettings(station, station);
    }
    void exportTo(const char *file, const char *to, const QByteArray &text, bool multipart = false)
    {
        ExportGridTexts grid;
        // Emptying the table first leaves row 0 as the only export, whatever an earlier call had
        // set.
        station.ExportTable = {};
        station.ExportTable[0] = {QStringLiteral("1"), QString::fromLatin1(file), QString::fromLatin1(to),
                                  multipart ? QStringLiteral("1") : QStringLiteral("0")};
        grid[0] = {QString::fromLatin1(file), QString::fromLatin1(to)};
        WriteExportCfg(station, station, grid);
        write(QStringLiteral("exp/") + QLatin1String(file), text);
    }
    void write(const QString &relative, const QByteArray &bytes) const { WriteStationFile(root, relative, bytes); }
    QByteArray read(const QString &relative) const { return ReadStationFile(root, relative); }
    QByteArray run(const QStringList &arguments, int *status) const
    {
        // The program runs with the station folder as its working directory and with the shared
        // data folder. Only its standard output is returned; the exit code goes out through
        // status.
        QProcess process;
        QProcessEnvironment env = WindowlessEnvironment(home.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(ZORVIK_BINARY), arguments);
        process.waitForFinished(120000);
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }
    int go() const
    {
        int status = -1;
        run({QStringLiteral("GO")}, &status);
        return status;
    }
    // The public key line --keygen prints last.
    QString keygen() const
    {
        int status = -1;
        const QByteArray out = run({QStringLiteral("--keygen")}, &status);
        EXPECT_EQ(status, 0);
        // trimmed() drops the final line break, without which the last element of the split would
        // be empty.
        return QString::fromLatin1(out.trimmed().split('\n').last());
    }
    QString status() const
    {
        int exit = -1;
        const QByteArray out = run({QStringLiteral("--status")}, &exit);
        // Held mail waits for the sysop's --release or --drop.
        EXPECT_EQ(exit, held().isEmpty() ? 0 : 1);
        return QString::fromLatin1(out);
    }
    // The BBS imported mail.in: the next session may deliver again.
    void bbsImported() const { QFile::remove(root + QStringLiteral("/in/mail.in")); }
    // One line for each held mail. A station that has held nothing may have no held.lst, which
    // reads as an empty list.
    QStringList held() const { return ReadTextLinesOrNone(root + QStringLiteral("/held/held.lst")); }
    static QStringList ReadTextLinesOrNone(const QString &path)
    {
        return QFile::exists(path) ? ReadTextLines(path) : QStringList();
    }
};

// A file the station sends in several parts (25 KB each).
QByteArray Big()
{
    // Twelve bulletins of 100 lines, each line about 57 bytes, make close to 70 KB, which is
    // enough for three parts of 25 KB. The bids run from BIG0 to BIG11, so no two bulletins share
    // one.
    QByteArray text;
    for (int i = 0; i < 12; ++i) {
        text +=
            "SB ALL @ WW < TE2ABC $BIG" + QByteArray::number(i) + "\r\nBig bulletin " + QByteArray::number(i) + "\r\n";
        for (int n = 0; n < 100; ++n)
            text += "Line " + QByteArray::number(n) + " of bulletin " + QByteArray::number(i) +
                    ", long enough to fill three parts.\r\n";
        text += "/EX\r\n";
    }
    return text;
}

// The value of the signature header's id field.
QByteArray SignatureId(const QByteArray &message)
{
    // The value runs from behind "id=" to the next semicolon: in "v=1; id=abc; " the 3 skips "id="
    // and abc is returned. A message without the header gives an empty id.
    const qsizetype header = message.indexOf("X-Zorvik-Signature:");
    const qsizetype id = message.indexOf("id=", header);
    if (header < 0 || id < 0)
        return {};
    return message.mid(id + 3, message.indexOf(';', id) - id - 3);
}

// The message with its attachment replaced by other bytes, headers untouched.
QByteArray WithOtherAttachment(const QByteArray &message, const QByteArray &attachment)
{
    // The first blank line after the file name ends the headers of the attachment's part, and the
    // encoded body starts there.
    const qsizetype name = message.indexOf("filename=");
    qsizetype body = message.indexOf("\n\n", name);
    const qsizetype crlfBody = message.indexOf("\r\n\r\n", name);
    // The message may have LF or CRLF line ends, so the blank line that comes first wins, and 2 or
    // 4 bytes are skipped. With neither found, body becomes -1 + 2 = 1, which the check for body <
    // 2 turns into an empty result.
    body = crlfBody >= 0 && (body < 0 || crlfBody < body) ? crlfBody + 4 : body + 2;
    // The old body ends at the line break before the next boundary. That break is dropped with it,
    // because the new lines already end in one, and the boundary again starts its own line.
    const qsizetype end = message.indexOf("\n--", body);
    if (name < 0 || body < 2 || end < 0)
        return {};
    QByteArray encoded;
    // MIME allows at most 76 characters on a line of base64, hence the cutting below.
    const QByteArray base64 = attachment.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 76)
        encoded += base64.mid(i, 76) + "\r\n";
    return message.left(body) + encoded + message.mid(end + 1);
}

// Hidden files are listed too, so the search for the secret key further down covers them.
QStringList FilesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

TEST(PartnersMail, SignedTrafficFlowsAndEveryUntrustedMailIsHeld)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw"), QStringLiteral("carol:carol-pw"),
                     QStringLiteral("eve:eve-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir home;
    Peer a(home, QStringLiteral("A"), QStringLiteral("alice"), stack);
    Peer b(home, QStringLiteral("B"), QStringLiteral("bob"), stack);
    Peer c(home, QStringLiteral("C"), QStringLiteral("carol"), stack); // no key, no partner list

    // The keys have to exist before the partner lists are written, because each list holds the
    // other station's public key.
    const QString aKey = a.keygen();
    const QString bKey = b.keygen();
    a.write(QStringLiteral("partners.cfg"), ("# partners\r\nbob@localhost " + bKey + "\r\n").toLatin1());
    // ALICE is in capitals here although she sends as alice@localhost: the address must match
    // regardless of case. carol is listed without a key, and eve is not listed at all.
    b.write(QStringLiteral("partners.cfg"), ("ALICE@localhost " + aKey + "\r\ncarol@localhost\r\n").toLatin1());

    // A to B and to the keyless C, then B back to A: all signed, all imported.
    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    a.exportTo("gate.out", "bob@localhost", gate);
    ASSERT_EQ(a.go(), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
    // Kept as raw bytes because B's session removes the mail from the server. It is needed twice
    // more below, once with another attachment and once unchanged.
    const QByteArray signedMail = stack.messages(QStringLiteral("bob")).first();
    ASSERT_TRUE(signedMail.contains("X-Zorvik-Signature: v=1;"));
    ASSERT_EQ(b.go(), 0);
    EXPECT_TRUE(b.read(QStringLiteral("in/mail.in")).startsWith(gate));
    EXPECT_TRUE(b.held().isEmpty());

    const QByteArray routed = BbsFixture("15-routing.gate.out");
    // A's own session may have left a mail.in, so it is cleared before the next one, as for the
    // other stations below.
    a.bbsImported();
    a.exportTo("c.out", "carol@localhost", routed);
    ASSERT_EQ(a.go(), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("carol"), 1));
    ASSERT_EQ(c.go(), 0);
    EXPECT_TRUE(c.read(QStringLiteral("in/mail.in")).startsWith(routed)) << "a station without a key reads signed mail";

    const QByteArray reply = BbsFixture("14-with-r-lines.gate.out");
    b.bbsImported();
    b.exportTo("reply.out", "alice@localhost", reply);
    ASSERT_EQ(b.go(), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("alice"), 1));
    a.bbsImported();
    ASSERT_EQ(a.go(), 0);
    EXPECT_TRUE(a.read(QStringLiteral("in/mail.in")).startsWith(reply));

    // Five mails B must not trust.
    b.bbsImported();
    Peer eve(home, QStringLiteral("E"), QStringLiteral("eve"), stack);
    // Eve's three mails each meet a different rule: first her own unlisted address, then alice's
    // address without a signature, then alice's address signed with Eve's key. The unsigned mail
    // has to go out before keygen(), since a station with a key signs what it sends.
    eve.exportTo("e.out", "bob@localhost", Bulletin("STRANGER1"));
    ASSERT_EQ(eve.go(), 0);
    eve.sendAs(QStringLiteral("alice@localhost"));
    eve.bbsImported();
    eve.exportTo("e.out", "bob@localhost", Bulletin("UNSIGNED1"));
    ASSERT_EQ(eve.go(), 0);
    eve.keygen();
    eve.bbsImported();
    eve.exportTo("e.out", "bob@localhost", Bulletin("OTHERKEY1"));
    ASSERT_EQ(eve.go(), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 3));
    QTemporaryDir scratch;
    // The replacement is a proper archive holding a proper bulletin, so the signature is the thing
    // that gives the changed mail away.
    const QString tampered = scratch.filePath(QStringLiteral("gate.zip"));
    ASSERT_TRUE(WriteZip(tampered, {{"gate.out", Bulletin("TAMPERED1")}}));
    QFile tamperedFile(tampered);
    ASSERT_TRUE(tamperedFile.open(QIODevice::ReadOnly));
    const QByteArray changed = WithOtherAttachment(signedMail, tamperedFile.readAll());
    ASSERT_FALSE(changed.isEmpty());
    // This mail keeps Alice's headers and signature, including the id, and differs from the
    // genuine one in the attachment alone.
    stack.deliver(QStringLiteral("bob"), changed);
    stack.deliver(QStringLiteral("bob"), signedMail); // the replay
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 5));
    ASSERT_EQ(b.go(), 0);

    const QByteArray mailIn = b.read(QStringLiteral("in/mail.in"));
    for (const char *bid : {"STRANGER1", "UNSIGNED1", "OTHERKEY1", "TAMPERED1"})
        EXPECT_FALSE(mailIn.contains(bid)) << bid;
    // The first line of the export file serves as its mark: B imported it in its first session and
    // must not do so again.
    EXPECT_FALSE(mailIn.contains(gate.left(gate.indexOf('\r')))) << "the replay is not imported twice";
    EXPECT_TRUE(mailIn.contains("* * ZORVIK REPORT : HELD MAIL * *"));
    const QStringList held = b.held();
    ASSERT_EQ(held.size(), 5) << held.join(QLatin1Char('\n')).toStdString();
    // Parts of the five reasons, one for each mail. The changed mail has the same signature id as
    // the one already imported, yet it must be reported as a bad signature and not as a second
    // replay, or the counts of 1 below would be wrong.
    const char *reasons[] = {"eve@localhost is not in partners.cfg", "not signed, but partners.cfg lists a key",
                             "signed with another key", "bad signature", "replay: "};
    for (const char *reason : reasons) {
        EXPECT_EQ(held.filter(QLatin1String(reason)).size(), 1) << reason;
        EXPECT_TRUE(mailIn.contains(reason)) << reason << " is in the sysop report";
    }
    // The pattern also matches held.lst; the two filters that follow leave it out.
    const QStringList heldFiles =
        QDir(b.root + QStringLiteral("/held")).entryList({QStringLiteral("held*")}, QDir::Files);
    EXPECT_EQ(heldFiles.filter(QStringLiteral(".eml")).size(), 5);
    EXPECT_EQ(heldFiles.filter(QStringLiteral("-1-")).size(), 5) << "each mail's archive is kept beside it";
    QStringList backedUp;
    for (const QString &file : FilesUnder(b.root + QStringLiteral("/backup")))
        if (file.contains(QStringLiteral("/held/")))
            backedUp.append(file);
    // Five mails with two files each, the message and its archive, make ten files in the backup.
    EXPECT_EQ(backedUp.size(), 10);
    EXPECT_TRUE(stack.messages(QStringLiteral("bob")).isEmpty()) << "held mail is removed from the server";
    EXPECT_EQ(QString::fromLatin1(mailIn).count(QStringLiteral("HELD: mail from ")), 5) << "one log line each";

    const QString status = b.status();
    EXPECT_TRUE(status.contains(QStringLiteral("5 mails held"))) << status.toStdString();
    // The separator before the file name picks out the list of held mails from the rest of the
    // status text.
    const QStringList listed = status.split(QLatin1Char('\n')).filter(QStringLiteral(" | held0000"));
    EXPECT_EQ(listed.size(), 5) << status.toStdString();
    for (const char *reason : reasons)
        EXPECT_EQ(listed.filter(QLatin1String(reason)).size(), 1) << reason << " is listed by --status";

    // C lists no partners: even the stranger's mail goes in, as before.
    c.bbsImported();
    eve.bbsImported();
    eve.exportTo("e.out", "carol@localhost", Bulletin("STRANGER2"));
    ASSERT_EQ(eve.go(), 0);
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("carol"), 1));
    ASSERT_EQ(c.go(), 0);
    EXPECT_TRUE(c.read(QStringLiteral("in/mail.in")).startsWith(Bulletin("STRANGER2")));

    // A's secret key is nowhere but in its key file: not in logs, reports,
    // session backups or a configuration backup.
    QDir().mkpath(a.root + QStringLiteral("/configbackup"));
    BackupConfiguration(a.station, a.root + QStringLiteral("/configbackup"));
    const QByteArray keyText = a.read(QStringLiteral("station.key"));
    // The secret is the base64 text behind the first colon of the key file.
    const QByteArray secretBase64 = keyText.mid(keyText.indexOf(':') + 1).trimmed();
    const QByteArray secret = QByteArray::fromBase64(secretBase64);
    ASSERT_EQ(secret.size(), 64);
    // Counts the files really read. Without it a search that opened nothing would pass, as no file
    // would hold the key.
    int looked = 0;
    for (const QString &path : FilesUnder(home.path())) {
        // Skips the key files of all stations by their exact name; a copy under another name would
        // still be searched.
        if (path.endsWith(QStringLiteral("/station.key")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        ++looked;
        // Looks for the key both as base64 text and as raw bytes. The first 32 bytes are enough,
        // since a file with all 64 holds those as well.
        EXPECT_FALSE(bytes.contains(secretBase64) || bytes.contains(secret.left(32))) << path.toStdString();
    }
    EXPECT_GT(looked, 20);
}

TEST(PartnersMail, EverySignedPartOfAMultipartFileIsCheckedAndAReplayedPartIsHeld)
{
    MailStack stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    QTemporaryDir home;
    Peer a(home, QStringLiteral("A"), QStringLiteral("alice"), stack);
    Peer b(home, QStringLiteral("B"), QStringLiteral("bob"), stack);
    // B lists alice with her key, so a part that came unsigned would be held. B itself needs no
    // key to check signatures.
    b.write(QStringLiteral("partners.cfg"), ("alice@localhost " + a.keygen() + "\r\n").toLatin1());

    const QByteArray big = Big();
    a.exportTo("big.out", "bob@localhost", big, true);
    ASSERT_EQ(a.go(), 0);
    // The number of parts is taken from the archives in A's backup instead of being fixed here,
    // and the mail count expected at bob's mailbox follows from it.
    QStringList parts;
    QDirIterator names(a.root + QStringLiteral("/backup"), {QStringLiteral("big.out_*.zip")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (names.hasNext())
        parts.append(QFileInfo(names.next()).fileName());
    ASSERT_GE(parts.size(), 3) << "big.out travels in several parts";
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), int(parts.size())));
    // Read before B's session, which empties the mailbox; one of these mails is delivered again
    // later.
    const QList<QByteArray> sent = stack.messages(QStringLiteral("bob"));
    QSet<QByteArray> ids;
    for (const QByteArray &message : sent)
        ids.insert(SignatureId(message));
    // A set drops duplicates, so equal sizes mean that no id occurs twice. A single unsigned part
    // would still pass as one distinct empty id, which is why the next check is needed.
    EXPECT_EQ(ids.size(), parts.size()) << "each part signed with its own id";
    EXPECT_FALSE(ids.contains(QByteArray()));

    ASSERT_EQ(b.go(), 0);
    const QByteArray mailIn = b.read(QStringLiteral("in/mail.in"));
    // The parts must be joined in their order and without any gap for the whole file to stand at
    // the start of mail.in.
    EXPECT_TRUE(mailIn.startsWith(big)) << mailIn.left(200).toStdString();
    EXPECT_TRUE(b.held().isEmpty()) << b.held().join(QLatin1Char('\n')).toStdString();

    // One part again, as an eavesdropper would send it: held, nothing of it in MAIL.IN.
    b.bbsImported();
    // Index 1 exists because at least three parts were found. Sending one part alone shows that
    // ids are remembered for the single part, not just for the complete file.
    stack.deliver(QStringLiteral("bob"), sent.at(1));
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
    ASSERT_EQ(b.go(), 0);
    const QStringList held = b.held();
    ASSERT_EQ(held.size(), 1);
    // The held line must name the id of this very part, which ties the refusal to the mail
    // delivered again.
    EXPECT_TRUE(held.first().contains(QStringLiteral("replay: the signed mail ") +
                                      QString::fromLatin1(SignatureId(sent.at(1)))))
        << held.first().toStdString();
    const QByteArray again = b.read(QStringLiteral("in/mail.in"));
    // These words stand in the title of each bulletin that Big() makes, so they would betray any
    // bulletin imported from the part.
    EXPECT_FALSE(again.contains("Big bulletin")) << again.left(400).toStdString();
    EXPECT_TRUE(again.contains("* * ZORVIK REPORT : HELD MAIL * *"));
    // Holding a mail also takes it off the server, so the next session doesn't meet it again.
    EXPECT_TRUE(stack.messages(QStringLiteral("bob")).isEmpty());
}
