#include "support/QtPrinters.h"
#include "support/ScriptedServer.h"
#include "support/SettingsFiles.h"
#include "support/ZipWrite.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// The time limits the program runs with here (seconds): the wait for one
// answer, and the floor of the greeting and login's and each message's deadline.
constexpr int AnswerS = 8;
constexpr int MessageS = 12;

// The real program in a station directory, as cron starts it (no display),
// while the scripted server answers in this thread.
struct ProgramRun {
    int exitCode = -1;
    QByteArray log;
};

ProgramRun RunServing(const QTemporaryDir &station, const QString &word)
{
    QProcess process;
    QProcessEnvironment env = WindowlessEnvironment(station.filePath(QStringLiteral("home")));
    // The system temporary folder of the run: whatever it leaves there shows.
    QDir().mkpath(station.filePath(QStringLiteral("systmp")));
    env.insert(QStringLiteral("TMPDIR"), station.filePath(QStringLiteral("systmp")));
    // Silence and trickle rows end in seconds rather than minutes.
    env.insert(QStringLiteral("ZORVIK_TIME_LIMITS"), QStringLiteral("answer=%1,message=%2").arg(AnswerS).arg(MessageS));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station.path());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(150000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(ZORVIK_BINARY), {word});
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    QFile log(station.filePath(QStringLiteral("zorvik.log")));
    log.open(QIODevice::ReadOnly);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, log.readAll()};
}

void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// True when some file under the directory holds the text.
bool StationHolds(const QString &root, const QByteArray &text)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

struct FaultRow {
    const char *name;
    bool pop3;           // the fault is on the POP3 side (RECEIVE), else SMTP (SEND)
    QByteArray greeting; // the server's first bytes; empty: silence
    // Changes to the normal dialogue: the scripts' knobs, or the faulty server's answers.
    std::function<void(SmtpScript &, Pop3Script &, ScriptedServer &)> script;
    bool nothingListens; // no server at all: the connection is refused
    int exitStatus;
    std::string logged; // a line of zorvik.log holds this
};

// Rows print as their names in the test output.
void PrintTo(const FaultRow &row, std::ostream *out)
{
    *out << row.name;
}

const QByteArray SmtpHello = "220 scripted ESMTP\r\n";
const QByteArray PopHello = "+OK scripted POP3\r\n";
const QByteArray Endless = QByteArray(2 * 1024 * 1024, 'x'); // one line without end

using Fault = std::function<void(SmtpScript &, Pop3Script &, ScriptedServer &)>;

// Wraps the dialogue so that one command gets another answer (and, with a
// trickle, one more line every second that never ends it).
Fault Answer(const QByteArray &command, const QByteArray &reply, bool close = false, const QByteArray &trickle = {})
{
    return [command, reply, close, trickle](SmtpScript &, Pop3Script &, ScriptedServer &server) {
        auto base = server.onLine;
        server.onLine = [base, command, reply, close](const QByteArray &line) -> ScriptedServer::Answer {
            if (line.startsWith(command))
                return {reply, close};
            return base(line);
        };
        server.trickleAfter = [command, trickle](const QByteArray &line) {
            return line.startsWith(command) ? trickle : QByteArray();
        };
    };
}

// A greeting that goes on one line a second and never ends.
Fault TrickledGreeting(const QByteArray &line)
{
    return [line](SmtpScript &, Pop3Script &, ScriptedServer &server) { server.greetingTrickle = line; };
}

const std::string Deadline = "took longer than the " + std::to_string(MessageS) + " s it may take";
const std::string Idle = "Timed out after " + std::to_string(AnswerS) + " s";

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

// extra.cfg with a day of backups, 500 KB parts and these limits.
void WriteExtra(const QString &root, int maxMessageMB, int reserveMB)
{
    ExtraSettings extra;
    extra.BackupDays = 1;
    extra.MaxMessageMB = maxMessageMB;
    extra.ReserveMB = reserveMB;
    SettingsFiles(root).extra(extra);
}

// The station both tables run: servers on this machine at these ports, the
// sysop zx1abc, all mail fetched and imported, these export rows.
void WriteStation(const QString &root, quint16 smtpPort, quint16 popPort, std::initializer_list<ExportRow> rows)
{
    MainSettings main = LocalServers(root, smtpPort, popPort);
    main.UserId = QStringLiteral("zx1abc");
    main.UserName = QStringLiteral("Station");
    main.EmailAddress = QStringLiteral("zx1abc@x.org");
    ImportSettings import;
    import.DownloadMode = DownloadChoice::AllMail;
    import.ImportAction = ImportActionChoice::MailIn;
    SettingsFiles(root).main(main).exports(rows).import(import);
}

} // namespace

TEST_P(FaultTable, ExitStatusLogLineAndNothingLost)
{
    const FaultRow &row = GetParam();
    QTemporaryDir station;
    ASSERT_TRUE(station.isValid());
    ScriptedServer smtp(row.pop3 ? SmtpHello : row.greeting);
    ScriptedServer pop(row.pop3 ? row.greeting : PopHello);
    SmtpScript smtpScript;
    Pop3Script popScript;
    smtpScript.attach(smtp);
    popScript.attach(pop);
    const QByteArray exported = "SP ZX1ABC @ ZX1BBS < ZX2ABC $EXPORTED1\r\ntitle\r\nexported body\r\n/EX\r\n";
    popScript.messages = {
        "From: a@x.org\r\nSubject: ZORVIK one\r\n\r\nFETCHED-ONE\r\n",
        "From: b@x.org\r\nSubject: ZORVIK two\r\n\r\nFETCHED-TWO\r\n",
    };
    if (row.script)
        row.script(smtpScript, popScript, row.pop3 ? pop : smtp);
    quint16 smtpPort = smtp.port();
    quint16 popPort = pop.port();
    if (row.nothingListens) {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        (row.pop3 ? popPort : smtpPort) = probe.serverPort();
    }
    const QString root = station.path();
    WriteStation(root, smtpPort, popPort, {Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
    WriteExtra(root, ExtraSettings().MaxMessageMB, ExtraSettings().reserveMB());
    Write(root + QStringLiteral("/exp/gate.out"), exported);
    QDir().mkpath(root + QStringLiteral("/in"));

    const ProgramRun run = RunServing(station, row.pop3 ? QStringLiteral("RECEIVE") : QStringLiteral("SEND"));

    EXPECT_EQ(run.exitCode, row.exitStatus) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(row.logged.c_str())) << "no log line holds \"" << row.logged << "\":\n"
                                                      << run.log.toStdString();
    EXPECT_TRUE(run.log.contains("--------- D O N E -----------"));
    if (!row.pop3) {
        // Delivered, or still on the station to go with the next session.
        const bool delivered = run.log.contains("Message with file : gate.out delivered OK!");
        EXPECT_EQ(delivered, row.exitStatus == 0);
        EXPECT_TRUE(delivered || QFile::exists(root + QStringLiteral("/exp/gate.out")) ||
                    QFile::exists(root + QStringLiteral("/gate.zip")));
        EXPECT_EQ(QFile::exists(root + QStringLiteral("/gate.zip")), !delivered);
    } else {
        // A message is gone from the server only once QUIT made its DELE
        // take effect; such a message must be on the station.
        if (popScript.quit) {
            for (int n : popScript.deleted)
                EXPECT_TRUE(StationHolds(root, n == 1 ? "FETCHED-ONE" : "FETCHED-TWO")) << "message " << n;
        }
        // Both messages gone (a new connection may delete one stored before again).
        EXPECT_EQ(popScript.quit && QSet<int>(popScript.deleted.cbegin(), popScript.deleted.cend()).size() == 2,
                  row.exitStatus == 0);
    }
    EXPECT_TRUE(QDir(root + QStringLiteral("/exp")).entryList({QStringLiteral("*.lck")}, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, FaultTable,
    ::testing::Values(
        FaultRow{"Delivered", false, SmtpHello, nullptr, false, 0, "Message with file : gate.out delivered OK!"},
        FaultRow{"Refused", false, SmtpHello, nullptr, true, 75, "refused"},
        FaultRow{"Greeting421", false, "421 4.3.2 busy\r\n", nullptr, false, 75, "421 4.3.2 busy"},
        FaultRow{"Greeting554", false, "554 5.7.1 no service\r\n", nullptr, false, 1, "554 5.7.1 no service"},
        FaultRow{"Ehlo421", false, SmtpHello, Answer("EHLO", "421 4.7.0 later\r\n"), false, 75, "421 4.7.0 later"},
        FaultRow{"Mail451", false, SmtpHello, Answer("MAIL FROM", "451 4.3.0 try later\r\n"), false, 75,
                 "451 4.3.0 try later"},
        FaultRow{"Mail550", false, SmtpHello, Answer("MAIL FROM", "550 5.7.1 sender refused\r\n"), false, 1,
                 "550 5.7.1 sender refused"},
        FaultRow{"Rcpt450", false, SmtpHello, Answer("RCPT TO", "450 4.2.0 greylisted\r\n"), false, 75,
                 "450 4.2.0 greylisted"},
        FaultRow{"Rcpt550", false, SmtpHello, Answer("RCPT TO", "550 5.1.1 no such user\r\n"), false, 1,
                 "550 5.1.1 no such user"},
        FaultRow{"Data451", false, SmtpHello, Answer("DATA", "451 4.3.0 no room\r\n"), false, 75, "451 4.3.0 no room"},
        FaultRow{"Data554", false, SmtpHello, Answer("DATA", "554 5.7.1 no data\r\n"), false, 1, "554 5.7.1 no data"},
        FaultRow{"FinalDot452", false, SmtpHello,
                 [](SmtpScript &s, Pop3Script &, ScriptedServer &) { s.dataEndReply = "452 4.3.1 disk full\r\n"; },
                 false, 75, "452 4.3.1 disk full"},
        FaultRow{"FinalDot554", false, SmtpHello,
                 [](SmtpScript &s, Pop3Script &, ScriptedServer &) { s.dataEndReply = "554 5.6.0 rejected\r\n"; },
                 false, 1, "554 5.6.0 rejected"},
        FaultRow{"DroppedInData", false, SmtpHello,
                 [](SmtpScript &s, Pop3Script &, ScriptedServer &) { s.dropInData = true; }, false, 75, "lost"},
        // Silence: the server never answers the closing dot; the wait for an answer ends it.
        FaultRow{"SilentAfterTheDot", false, SmtpHello,
                 [](SmtpScript &s, Pop3Script &, ScriptedServer &) { s.silentAfterData = true; }, false, 75, Idle},
        FaultRow{"SilentGreeting", false, QByteArray(), nullptr, false, 75, Idle},
        // A trickle answers within every wait but never finishes: the deadline ends it.
        FaultRow{"TrickledGreeting", false, "220-scripted\r\n", TrickledGreeting("220-still greeting\r\n"), false, 75,
                 Deadline},
        FaultRow{"EndlessGreeting", false, Endless, nullptr, false, 75, "SMTP Exception Error!"}),
    [](const ::testing::TestParamInfo<FaultRow> &row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Pop3, FaultTable,
    ::testing::Values(
        FaultRow{"Fetched", true, PopHello, nullptr, false, 0, "Deleting message# 2 on server."},
        FaultRow{"Refused", true, PopHello, nullptr, true, 75, "refused"},
        FaultRow{"GreetingErr", true, "-ERR busy\r\n", nullptr, false, 75, "-ERR busy"},
        FaultRow{"LoginRefused", true, PopHello,
                 [](SmtpScript &, Pop3Script &p, ScriptedServer &) { p.refusePass = true; }, false, 1,
                 "Authentication failed"},
        FaultRow{"DroppedInRetr", true, PopHello,
                 [](SmtpScript &, Pop3Script &p, ScriptedServer &) { p.dropInRetr = 2; }, false, 75, "lost"},
        FaultRow{"NoFinalDot", true, PopHello,
                 Answer("RETR 1", "+OK\r\nFrom: a@x.org\r\nSubject: ZORVIK one\r\n\r\nFETCHED-ONE\r\n", true), false,
                 75, "lost"},
        FaultRow{"EndlessGreeting", true, Endless, nullptr, false, 75, "ERROR:"},
        FaultRow{"SilentGreeting", true, QByteArray(), nullptr, false, 75, Idle},
        FaultRow{"TrickledRetr", true, PopHello,
                 Answer("RETR 1", "+OK\r\nFrom: a@x.org\r\n", false, "X-Slow: still coming\r\n"), false, 75, Deadline}),
    [](const ::testing::TestParamInfo<FaultRow> &row) { return std::string(row.param.name); });

namespace {

// A mail with a text part that holds its marker and one attachment.
QByteArray MailWithAttachment(const QByteArray &marker, const QByteArray &filename, const QByteArray &content)
{
    return "From: a@x.org\r\nSubject: ZORVIK with attachment\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n" +
           marker +
           "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"" +
           filename + "\"\r\n\r\n" + content.toBase64() + "\r\n--B--\r\n";
}

// What the station holds on disk, less its logs (they grow with every run).
qint64 DiskUse(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".log")))
            bytes += QFileInfo(path).size();
    }
    return bytes;
}

// Temporaries a run left: its own anywhere in the station, anything in the
// work folder, anything in the system temporary folder it was given.
QStringList Temporaries(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/.zorvik-tmp.")) || path.contains(QStringLiteral("/work/")) ||
            path.contains(QStringLiteral("/systmp/")))
            found.append(path);
    }
    return found;
}

struct ReceiveRow {
    const char *name;
    // The fault: the server's script, and what the station holds beforehand.
    std::function<void(Pop3Script &, const QString &root)> fault;
    int exitStatus;
    std::string logged;   // a line of zorvik.log holds this
    const char *held;     // an entry of the held list holds this; nullptr: nothing held
    bool firstStays;      // the faulty message 1 stays on the server
    bool behindDelivered; // message 2, behind it, reaches the BBS in the same session
    bool endless;         // the server sends without end: the disk use is checked
};

void PrintTo(const ReceiveRow &row, std::ostream *out)
{
    *out << row.name;
}

class ReceiveFaultTable : public ::testing::TestWithParam<ReceiveRow> {};

const QByteArray Huge =
    "From: a@x.org\r\nSubject: ZORVIK huge\r\n\r\nFETCHED-ONE\r\n" + QByteArray(3 * 1024 * 1024, 'h') + "\r\n";

} // namespace

TEST_P(ReceiveFaultTable, StatusLogHeldServerAndNothingLeft)
{
    const ReceiveRow &row = GetParam();
    QTemporaryDir station;
    ASSERT_TRUE(station.isValid());
    ScriptedServer smtp(SmtpHello);
    ScriptedServer pop(PopHello);
    SmtpScript smtpScript;
    Pop3Script popScript;
    smtpScript.attach(smtp);
    popScript.attach(pop);
    const QString root = station.path();
    // Message 2, behind the faulty one, carries a BBS message for MAIL.IN.
    const QString zip = root + QStringLiteral("/two.zip");
    ASSERT_TRUE(WriteZip(zip, {{"two.txt", "SP ZX1ABC @ ZX1BBS < ZX2ABC $TWO1\r\ntitle\r\nFETCHED-TWO\r\n/EX\r\n"}}));
    QFile zipFile(zip);
    ASSERT_TRUE(zipFile.open(QIODevice::ReadOnly));
    popScript.messages = {
        "From: a@x.org\r\nSubject: ZORVIK one\r\n\r\nFETCHED-ONE\r\n",
        MailWithAttachment("FETCHED-TWO", "two.zip", zipFile.readAll()),
    };
    zipFile.close();
    QFile::remove(zip);
    WriteStation(root, smtp.port(), pop.port(), {});
    WriteExtra(root, ExtraSettings().MaxMessageMB, ExtraSettings().reserveMB());
    QDir().mkpath(root + QStringLiteral("/exp"));
    QDir().mkpath(root + QStringLiteral("/in"));
    QDir().mkpath(root + QStringLiteral("/systmp"));
    row.fault(popScript, root);
    const qint64 before = DiskUse(root);

    const ProgramRun run = RunServing(station, QStringLiteral("RECEIVE"));

    EXPECT_EQ(run.exitCode, row.exitStatus) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(row.logged.c_str())) << "no log line holds \"" << row.logged << "\":\n"
                                                      << run.log.toStdString();
    EXPECT_TRUE(run.log.contains("--------- D O N E -----------"));
    for (const char c : run.log)
        EXPECT_TRUE(uchar(c) >= 0x20 || c == '\r' || c == '\n' || c == '\t') << "a control character in the log";
    // What is held, and why.
    const QByteArray heldList = [&] {
        QFile list(root + QStringLiteral("/held/held.lst"));
        return list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray();
    }();
    if (row.held) {
        EXPECT_TRUE(heldList.contains(row.held)) << heldList.toStdString();
    } else {
        EXPECT_TRUE(heldList.isEmpty()) << heldList.toStdString();
    }
    // What stays on the server, and that what left it is on the station.
    const QList<int> gone = popScript.quit ? popScript.deleted : QList<int>();
    EXPECT_EQ(gone.contains(1), !row.firstStays) << "message 1";
    EXPECT_EQ(gone.contains(2), row.behindDelivered) << "message 2";
    for (int n : gone)
        EXPECT_TRUE(StationHolds(root, n == 1 ? "FETCHED-ONE" : "FETCHED-TWO")) << "message " << n;
    if (row.behindDelivered) {
        EXPECT_TRUE(StationHolds(root + QStringLiteral("/in"), "FETCHED-TWO")) << "message 2 not in the BBS's MAIL.IN";
    }
    EXPECT_EQ(Temporaries(root), QStringList());
    if (row.endless) {
        EXPECT_LT(DiskUse(root), before + 512 * 1024) << "the endless message left its bytes behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveFaultTable,
    ::testing::Values(
        ReceiveRow{"RetrWithoutSizeEndlessFast",
                   [](Pop3Script &p, const QString &) { p.retrEndlessMessage = 1; }, 75,
                   "sent far more of message 1 than the", nullptr, true, true, true},
        ReceiveRow{"RetrWithoutSizeEndlessAt640KBps",
                   [](Pop3Script &p, const QString &) {
                       p.retrEndlessMessage = 1;
                       p.retrEndlessRate = 640 * 1024;
                   },
                   75, "sent far more of message 1 than the", nullptr, true, true, true},
        ReceiveRow{"ListSizeFarBelowWhatRetrSends",
                   [](Pop3Script &p, const QString &) {
                       p.messages[0] = Huge;
                       p.listSizes = {100};
                   },
                   75, "than the 100 octets it announced in its LIST", nullptr, true, true, true},
        ReceiveRow{"RepeatedUidlId",
                   [](Pop3Script &p, const QString &root) {
                       p.uidlListing = "1 same\r\n2 same\r\n";
                       Write(root + QStringLiteral("/seen.list"), "D U%20same\n");
                   },
                   0, "The server's listing cannot be trusted", nullptr, false, true, false},
        ReceiveRow{"UidlIdMissingFromList",
                   [](Pop3Script &p, const QString &) { p.uidlListing = "1 a\r\n5 b\r\n"; }, 0,
                   "UIDL names message 5", nullptr, false, true, false},
        ReceiveRow{"StatErr", [](Pop3Script &p, const QString &) { p.statReply = "-ERR [SYS/TEMP] busy\r\n"; }, 75,
                   "STAT refused by 127.0.0.1", nullptr, true, false, false},
        ReceiveRow{"ListErr", [](Pop3Script &p, const QString &) { p.listReply = "-ERR not now\r\n"; }, 75,
                   "LIST refused by 127.0.0.1", nullptr, true, false, false},
        ReceiveRow{"UidlErr",
                   [](Pop3Script &p, const QString &) {
                       p.capa = true;
                       p.uidlReply = "-ERR index busy\r\n";
                   },
                   75, "UIDL refused by 127.0.0.1", nullptr, true, false, false},
        ReceiveRow{"AttachmentName300Bytes",
                   [](Pop3Script &p, const QString &) {
                       p.messages[0] = MailWithAttachment("FETCHED-ONE", QByteArray(296, 'n') + ".txt", "long");
                   },
                   0, "is stored as", nullptr, false, true, false},
        ReceiveRow{"AttachmentNameWithControlCharacters",
                   [](Pop3Script &p, const QString &) {
                       p.messages[0] = MailWithAttachment(
                           "FETCHED-ONE", "=?UTF-8?B?" + QByteArray("a\r\nEVIL\x01.txt").toBase64() + "?=", "ctl");
                   },
                   0, "a\\x0d\\x0aEVIL\\x01.txt", nullptr, false, true, false},
        ReceiveRow{"HeaderLineOf4MB",
                   [](Pop3Script &p, const QString &) {
                       p.messages[0] = "From: a@x.org\r\nSubject: ZORVIK big\r\nX-Big: " + QByteArray(4 << 20, 'h') +
                                       "\r\n\r\nFETCHED-ONE\r\n";
                   },
                   1, "HELD: mail from a@x.org", "a header line longer than 1048576 bytes", false, true, false},
        ReceiveRow{"ArchiveThatCannotBeRead",
                   [](Pop3Script &p, const QString &) {
                       p.messages[0] = MailWithAttachment("FETCHED-ONE", "gate.zip", "this is not a zip archive");
                   },
                   1, "Error - no files in Zip file", nullptr, false, true, false},
        ReceiveRow{"FullReserve",
                   [](Pop3Script &, const QString &root) { WriteExtra(root, 256, 1048576); }, 1,
                   "The free-space reserve of 1048576.0 MB", nullptr, true, false, false},
        ReceiveRow{"OverTheMaximumMessageSize",
                   [](Pop3Script &p, const QString &root) {
                       WriteExtra(root, 1, 0);
                       p.listSizes = {5 << 20};
                   },
                   1, "Message# 1 is not fetched", "larger than the maximum message size of 1 MB", true, true, false}),
    [](const ::testing::TestParamInfo<ReceiveRow> &row) { return std::string(row.param.name); });
