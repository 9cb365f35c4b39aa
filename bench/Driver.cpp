// Times ZORVIK's own routines on prepared data, for bench/run. Each command
// prints "seconds=S rss_kb=K cpu=C" for the routine it ran (C: user and
// system seconds of all its threads).
#include "app/TForm1.h"
#include "config/ExtraSettings.h"
#include "config/Station.h"
#include "core/RunningSession.h"
#include "core/QuietView.h"
#include "inbound/ImportAttachments.h"
#include "inbound/ReceiveSequence.h"
#include "outbound/Multipart.h"
#include "outbound/SendConnection.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "platform/MimeMessage.h"
#include "platform/ZipArchive.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

using namespace zorvik;

namespace {

// Messages go to stderr, so stdout carries just the result line that Report prints.
class PrintingView : public QuietView {
public:
    void showMessage(MessageKind, const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

// A trash that costs what a move into the desktop trash costs (a rename on
// the same disk). What it took is deleted after the timing, so repeated runs
// do not fill a real trash.
class RenamingShell : public Shell {
public:
    // The running number keeps files of the same name apart: the third file taken, a.zip, becomes
    // 3-a.zip. That matters because QFile::rename refuses a target that already exists.
    TrashResult moveToTrash(const QString &path) override
    {
        // The path is empty until the Bench constructor has set it.
        if (trash.isEmpty())
            return TrashResult::NoTrash;
        const QString target =
            trash + QStringLiteral("/") + QString::number(++taken) + QStringLiteral("-") + QFileInfo(path).fileName();
        return QFile::rename(path, target) ? TrashResult::Trashed : TrashResult::Failed;
    }
    // Programs that are waited for really run, so their cost stays in the timing. The three calls
    // below start nothing, and the two that return a value report success.
    bool runAndWait(const QString &p, const QStringList &a) override { return real.runAndWait(p, a); }
    bool startDetached(const QString &, const QStringList &) override { return true; }
    bool openWithDefaultApp(const QString &) override { return true; }
    void beep() override {}
    SystemShell real;
    QString trash;
    int taken = 0;
};

struct Bench {
    PrintingView view;
    RenamingShell shell;
    // Station is built from view and shell, so both must be declared above it: members are
    // constructed in this order and destroyed in reverse.
    Station station{view, SystemClock::instance(), shell};
    explicit Bench(const QString &appDir)
    {
        for (const char *dir : {"", "/atm", "/mes", "/mpart", "/workdir1", "/workdir2", "/backup"})
            QDir().mkpath(appDir + QLatin1String(dir));
        // Made absolute before the current directory changes; a relative APPDIR resolved after
        // that would be looked up inside itself.
        station.AppDir = QDir(appDir).absolutePath();
        QDir::setCurrent(station.AppDir);
        shell.trash = station.AppDir + QStringLiteral("/.benchtrash");
        QDir().mkpath(shell.trash);
    }
    ~Bench() { QDir(shell.trash).removeRecursively(); }
};

// User and system seconds of every thread of this process so far.
double CpuSeconds(const rusage &usage)
{
    // For example, tv_sec 2 with tv_usec 500000 gives 2.5.
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the work once and prints its cost. The CPU figure is the difference of two readings, so
// preparation done before the call is left out, while ru_maxrss is the peak of the whole process
// and includes it. The return value is 0 whatever the work achieved.
int Report(const std::function<void()> &work)
{
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    work();
    // The clock is read before the second getrusage, so neither usage call counts as elapsed time.
    // With several busy threads the CPU figure can exceed this one.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.4f rss_kb=%ld cpu=%.4f\n", seconds, usage.ru_maxrss, CpuSeconds(usage) - CpuSeconds(before));
    return 0;
}

// Realistic BBS export text: command line, title, R: lines, body, /EX.
QByteArray Messages(qint64 bytes, int seed)
{
    QRandomGenerator random(quint32(seed + 1));
    static const char *const words[] = {"the",     "net",     "packet",    "radio",      "bulletin", "forward",
                                        "station", "antenna", "frequency", "report",     "weather",  "contest",
                                        "meeting", "club",    "repeater",  "digipeater", "node",     "link",
                                        "beacon",  "sysop",   "QSL",       "73",         "DX",       "band"};
    QByteArray out;
    out.reserve(bytes + 4096);
    int n = 0;
    while (out.size() < bytes) {
        ++n;
        // The seed keeps the numbers of different files apart: seed 2 with message 7 gives
        // 200007_TE1BBS. This holds while a file has fewer than 100000 messages.
        const QByteArray bid = QByteArray::number(seed * 100000 + n) + "_TE1BBS";
        // Messages 1 and 2 get the SB line, message 3 the SP line, and so on in turns of three.
        out += (n % 3 ? "SB ALL @ WW < TE2ABC $" : "SP ZX1ABC @ ZX3BBS.#EU < TE2ABC $") + bid + "\r\n";
        out += "Bulletin number " + QByteArray::number(n) + " about the " + words[random.bounded(24)] + "\r\n";
        out += "R:261222/0239Z @:TE1BBS.TST.EU #:" + QByteArray::number(n) + " [Testcity] $:" + bid + "\r\n\r\n";
        // Gives 10 to 69 body lines.
        const int lines = 10 + int(random.bounded(60));
        for (int l = 0; l < lines; ++l) {
            QByteArray line;
            // The limit of 60 to 74 is drawn again before each word, so line lengths vary: a line
            // of 66 characters ends if the draw is 66 or less, and one of 74 or more ends for
            // certain.
            while (line.size() < 60 + int(random.bounded(15)))
                line += QByteArray(words[random.bounded(24)]) + ' ';
            out += line + "\r\n";
        }
        out += "/EX\r\n";
    }
    return out;
}

// Replaces an existing file. A write that takes fewer bytes than given counts as a failure.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: zorvik_bench gen-export FILE MB | gen-exports DIR COUNT MB | pack APPDIR FILE |\n"
                 "       split APPDIR FILE KB | mailin APPDIR | archives APPDIR N KB | mkmails APPDIR OUTDIR |\n"
                 "       send APPDIR PORT | session APPDIR PORT one|stages | receive APPDIR PORT MODE |\n"
                 "       startup APPDIR |\n"
                 "       mkbox MAILDIR COUNT MATCHING BYTES\n");
    // Wrong usage gives 2, which a script can tell from the 1 of a failed write.
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, because that is when Qt loads its platform
    // plugin. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Without the program name, a[0] is the command and a[1] its first argument; the size checks
    // below count the command too. value(0) gives an empty string when there is no argument at
    // all.
    const QStringList a = QCoreApplication::arguments().mid(1);
    const QString command = a.value(0);
    // MB may be a fraction: 0.5 gives 524288 bytes.
    if (command == QStringLiteral("gen-export") && a.size() == 3)
        return WriteFile(a[1], Messages(qint64(a[2].toDouble() * 1024 * 1024), 1)) ? 0 : 1;
    if (command == QStringLiteral("gen-exports") && a.size() == 4) {
        QDir().mkpath(a[1]);
        const int count = a[2].toInt();
        // MB is the total for all files: 10 MB in 4 files gives 2621440 bytes each.
        const qint64 each = qint64(a[3].toDouble() * 1024 * 1024) / count;
        // The index is also the seed, so the files differ in text and message numbers. Four padded
        // digits, as in fwd0003.txt, make name order equal number order.
        for (int i = 0; i < count; ++i)
            if (!WriteFile(QStringLiteral("%1/fwd%2.txt").arg(a[1]).arg(i, 4, 10, QLatin1Char('0')), Messages(each, i)))
                return 1;
        return 0;
    }
    if (command == QStringLiteral("startup") && a.size() == 2) {
        QDir().mkpath(a[1]);
        QDir::setCurrent(a[1]);
        // The form lives inside the timed work, so its construction and its destruction both
        // count.
        return Report([] {
            TForm1 form({});
            form.FormCreate();
            form.show();
            // Showing a window leaves paint and layout events in the queue; handling them here
            // brings them into the startup time.
            QCoreApplication::processEvents();
        });
    }
    if (command == QStringLiteral("mkbox") && a.size() == 5) {
        // COUNT plain messages of about BYTES each into a Maildir's new/, the
        // first MATCHING of them with ZORVIK in the subject.
        const int count = a[2].toInt();
        const int matching = a[3].toInt();
        // Built once and shared by all the mails. Messages can return more than BYTES, so each
        // mail takes just the first BYTES of it, which may end in the middle of a message.
        const QByteArray body = Messages(a[4].toInt(), 3);
        QDir().mkpath(a[1] + QStringLiteral("/new"));
        for (int i = 1; i <= count; ++i) {
            const QByteArray subject = i <= matching ? "ZORVIK - EXPORTFILE - " + QByteArray::number(i)
                                                     : "private letter " + QByteArray::number(i);
            const QByteArray mail = "From: Station A <alice@localhost>\r\nTo: bob@localhost\r\nSubject: " + subject +
                                    "\r\nMessage-ID: <" + QByteArray::number(i) +
                                    ".bench@localhost>\r\n"
                                    "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" +
                                    body.left(a[4].toInt());
            if (!WriteFile(QStringLiteral("%1/new/%2.bench").arg(a[1]).arg(i), mail))
                return 1;
        }
        return 0;
    }
    if (a.size() < 2)
        return Usage();
    // From here on a[1] is APPDIR. The constructor creates its folders and makes it the current
    // directory, so relative paths in later arguments count from APPDIR. All this happens before
    // any timing starts.
    Bench bench(a[1]);
    Station &s = bench.station;
    RunningSession session;
    if (command == QStringLiteral("pack") && a.size() == 3) {
        // The table row holds a bare file name, so the folder goes into ExportDir separately.
        s.ExportDir = QFileInfo(a[2]).absolutePath();
        s.ExportTable[0] = {QStringLiteral("1"), QFileInfo(a[2]).fileName(), QStringLiteral("b@localhost"),
                            QStringLiteral("0")};
        return Report([&] { CreateZips(s, s, session); });
    }
    if (command == QStringLiteral("split") && a.size() == 4) {
        s.MultipartSizeKB = a[3].toInt();
        return Report([&] { CutExportFile(s, s, QFileInfo(a[2]).fileName(), a[2], false); });
    }
    if (command == QStringLiteral("mailin"))
        return Report([&] { AssembleMailIn(s, s, session); });
    if (command == QStringLiteral("archives") && a.size() == 4) {
        // N archives of about KB kilobytes each (incompressible content, as zipped traffic is).
        const int n = a[2].toInt();
        // A fixed seed gives the same archive contents on each run.
        QRandomGenerator random(7);
        for (int i = 0; i < n; ++i) {
            // Left uninitialized because the loop below sets each byte.
            QByteArray data(a[3].toInt() * 1024, Qt::Uninitialized);
            for (char &c : data)
                c = char(random.bounded(256));
            // The letter and five digits make a stem of six characters, as in s00012.out. The send
            // and session commands rely on that length when they cut the stem out of s00012.zip
            // with left(6).
            const QString name = QStringLiteral("s%1.out").arg(i, 5, 10, QLatin1Char('0'));
            WriteFile(s.inAppDir(name), data);
            AddFileToZip(s.inAppDir(QStringLiteral("s%1.zip").arg(i, 5, 10, QLatin1Char('0'))), s.inAppDir(name), name);
            // The plain file served only as input for the archive; just the s*.zip files stay for
            // the later commands.
            QFile::remove(s.inAppDir(name));
        }
        return 0;
    }
    if (command == QStringLiteral("mkmails") && a.size() == 3) {
        // The same messages for the reference client.
        QDir().mkpath(a[2]);
        // Same filter and sort order as in the send command, so both work through the archives in
        // the same sequence.
        for (const QString &zip : QDir(s.AppDir).entryList({QStringLiteral("s*.zip")}, QDir::Files, QDir::Name)) {
            MailDraft draft;
            draft.fromAddress = QStringLiteral("alice@localhost");
            draft.to = {QStringLiteral("bob@localhost")};
            draft.subject = QStringLiteral("ZORVIK - EXPORTFILE - bench");
            draft.bodyLines = {"This message contains your FBB importfile"};
            draft.attachmentPath = s.inAppDir(zip);
            draft.attachmentName = zip;
            WriteMimeMessage(draft, a[2] + QStringLiteral("/") + zip + QStringLiteral(".eml"));
        }
        return 0;
    }
    if (command == QStringLiteral("send") && a.size() == 3) {
        s.SmtpHost = QStringLiteral("127.0.0.1");
        s.SmtpPort = a[2];
        s.UserId = QStringLiteral("alice");
        s.EmailAddress = QStringLiteral("alice@localhost");
        s.ExportDir = s.AppDir;
        // Listed before the timing starts. The archives command has to have filled APPDIR first,
        // otherwise the loop below has nothing to send.
        const QStringList zips = QDir(s.AppDir).entryList({QStringLiteral("s*.zip")}, QDir::Files, QDir::Name);
        return Report([&] {
            // The table has 100 rows: larger runs go in sessions of 100.
            for (qsizetype first = 0; first < zips.size(); first += ExportRows) {
                for (int r = 0; r < ExportRows; ++r) {
                    const qsizetype i = first + r;
                    // Rows past the last archive are cleared, so a short last pass does not send
                    // rows of the pass before again. With 250 archives the third pass fills rows 0
                    // to 49 and empties 50 to 99. The name s00012.zip becomes s00012.out.
                    s.ExportTable[r] = i < zips.size()
                                           ? ExportRow{QStringLiteral("1"), zips[i].left(6) + QStringLiteral(".out"),
                                                       QStringLiteral("bob@localhost"), QStringLiteral("0")}
                                           : ExportRow{};
                }
                SendSingle(s, s, session);
            }
        });
    }
    if (command == QStringLiteral("session") && a.size() == 4) {
        // A session's sending stages: the first half of the archives as single
        // rows, the rest as the parts of one multipart row; over one connection
        // ("one") or one connection per stage ("stages").
        s.SmtpHost = QStringLiteral("127.0.0.1");
        s.SmtpPort = a[2];
        s.UserId = QStringLiteral("alice");
        s.EmailAddress = QStringLiteral("alice@localhost");
        s.ExportDir = s.AppDir;
        QDir().mkpath(s.inAppDir(QStringLiteral("mpart")));
        const QStringList zips = QDir(s.AppDir).entryList({QStringLiteral("s*.zip")}, QDir::Files, QDir::Name);
        // Half, rounded up, but at most one less than the table holds, because the row at index
        // singles is needed for the multipart entry. Seven archives give 4 single rows and 3
        // parts.
        const qsizetype singles = std::min<qsizetype>((zips.size() + 1) / 2, ExportRows - 1);
        for (int r = 0; r < ExportRows; ++r)
            s.ExportTable[r] = r < singles ? ExportRow{QStringLiteral("1"), zips[r].left(6) + QStringLiteral(".out"),
                                                       QStringLiteral("bob@localhost"), QStringLiteral("0")}
                                           : ExportRow{};
        // Written after the loop above, which left this row empty. It differs from the single rows
        // in its last field, 1 instead of 0.
        s.ExportTable[singles] =
            ExportRow{QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("bob@localhost"), QStringLiteral("1")};
        // Part numbers start at 1: with 7 archives, s00004.zip to s00006.zip become P_1.zip to
        // P_3.zip, each with a text file of the same stem in mpart. The renamed archives no longer
        // match s*.zip, so a further run needs a fresh set.
        for (qsizetype i = singles; i < zips.size(); ++i) {
            const QString part = QStringLiteral("P_%1").arg(i - singles + 1);
            QFile::rename(s.inAppDir(zips[i]), s.inAppDir(part + QStringLiteral(".zip")));
            WriteFile(s.inAppDir(QStringLiteral("mpart/") + part), "SB ALL @ WW < A\r\npart\r\n/EX\r\n");
        }
        // Any word other than "one" selects a connection per stage.
        const bool one = a[3] == QStringLiteral("one");
        return Report([&] {
            if (!one) {
                SendSingle(s, s, session);
                SendMultipart(s, s, session);
                return;
            }
            // Opened and quit inside the timed work, so the cost of the shared connection is part
            // of the result.
            SendConnection connection(s);
            SendSingle(s, s, session, connection);
            SendMultipart(s, s, session, connection);
            connection.quit();
        });
    }
    if (command == QStringLiteral("receive") && a.size() == 4) {
        s.PopHost = QStringLiteral("127.0.0.1");
        s.PopPort = a[2];
        s.UserId = QStringLiteral("bob");
        s.Password = QStringLiteral("bob-pw");
        // MODE is a position given as a number; text that is no number counts as 0.
        s.DownloadMode = ChoiceAtPosition<DownloadChoice>(a[3].toInt());
        return Report([&] { ReceiveSequence(s, s, session); });
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return Usage();
}
