/*
 * Runs the program with --status, --held, --release and --drop on prepared station directories,
 * and checks its exit status, its output and the files it leaves. A station's state is laid down
 * as plain files (export.cfg, sendqueue.txt, held/held.lst, history.log) before the program is
 * run, and each run reads it from there. StatusJson fetches the JSON form of the status, and
 * BusyStation supplies a station with waiting, refused, locked and held items. The order of runs
 * matters where mail is released or dropped, since those commands change what the next run finds.
 */
#include "ProgramStation.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zorvik;
using zorvik::test::ProgramRun;
using zorvik::test::ProgramStation;
using zorvik::test::Row;
using zorvik::test::RunZorvik;
using zorvik::test::Write;

namespace {

// Returns the parsed object and hands the exit status back through exitCode, which must not be
// null. The checks are EXPECT because gtest's ASSERT macros need a function returning void. Output
// that does not parse is reported here and gives an empty object, so the caller's lookups then
// find missing values instead of crashing.
QJsonObject StatusJson(const QString &station, int *exitCode)
{
    const ProgramRun run = RunZorvik(station, {QStringLiteral("--status"), QStringLiteral("--json")});
    *exitCode = run.exitCode;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

// A station with something of each kind: an export file and an archive
// waiting, an archive refused for good, a BBS lock and two held mails.
struct BusyStation : ProgramStation {
    BusyStation()
    {
        // The order counts: the tests find gate.out at index 0 of the JSON rows and fwd.out at
        // index 1.
        files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org")),
                         Row(QStringLiteral("fwd.out"), QStringLiteral("c@x.org"))});
        Write(path(QStringLiteral("exp/gate.out")), "SP X < Y\r\nt\r\n/EX\r\n");
        // This archive has no line in sendqueue.txt, so its last_reply is expected to be null.
        Write(path(QStringLiteral("gate.zip")), "zip");
        Write(path(QStringLiteral("fwd.zip")), "zip2");
        // Tab-separated: archive name, two times and the server's reply. The test expects fwd.zip
        // to be refused and to carry this reply.
        Write(path(QStringLiteral("sendqueue.txt")),
              "fwd.zip\t2026-06-15T08:00:00\t2026-06-15T10:42:00\t550 5.1.1 <c@x.org>: no such user\n");
        // An empty file is enough: the status names the BBS as the owner of this lock.
        Write(path(QStringLiteral("exp/fwd.lck")), "");
        QDir(dir.path()).mkpath(QStringLiteral("held"));
        // The fields are separated by " | ". Eve's line splits into five parts, but the second one
        // into six, because its subject is itself "a | b". Such a line can only be read with the
        // sender counted from the front and the reason and file name from the back.
        Write(
            path(QStringLiteral("held/held.lst")),
            "Mon, 15 Jun 2026 09:00:01  5 | Eve <eve@x.org> | ZORVIK - EXPORTFILE | eve@x.org is not in partners.cfg | "
            "held00001.eml\r\n"
            "Mon, 15 Jun 2026 09:01:00  7 | bob@x.org | a | b | signature does not verify | held00002.eml\r\n");
        Write(path(QStringLiteral("held/held00001.eml")), "From: eve@x.org\r\n\r\nx\r\n");
        // The kept attachment carries the mail's ID and a number before its own name; a release
        // puts it in atm/ as plain eve.zip. held00002 gets no such file, which is why it can be
        // dropped but not released.
        Write(path(QStringLiteral("held/held00001-1-eve.zip")), "evezip");
        Write(path(QStringLiteral("held/held00002.eml")), "From: bob@x.org\r\n\r\nx\r\n");
        // The first line has just time, outcome and text. The second goes on with the start time
        // and further numbers, the last three being sent 1, received 2 and held 1. Both forms must
        // stay readable.
        Write(path(QStringLiteral("history.log")),
              "2026-06-15T09:00:00\ttemporary\tSMTP 127.0.0.1:25 refused\n"
              "2026-06-15T10:42:07\tdone\tsent 1, received 2, held 1\t2026-06-15T10:42:01\t0\t1\t2\t1\n");
    }
};

} // namespace

TEST(StatusCommand, JsonHoldsEveryFieldOfAStationWithWaitingRefusedAndHeldItems)
{
    BusyStation station;
    int exitCode = -1;
    const QJsonObject status = StatusJson(station.dir.path(), &exitCode);
    EXPECT_EQ(exitCode, 1) << "held mail and a refused archive need the sysop";
    EXPECT_EQ(status.value(QStringLiteral("station")).toString(), station.dir.path());
    // isNull() is false for a missing key, so this demands that the field is present and holds an
    // explicit null. The same goes for last_reply and start below.
    EXPECT_TRUE(status.value(QStringLiteral("daemon")).isNull()) << "no daemon runs";

    const QJsonArray rows = status.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject gate = rows.at(0).toObject();
    EXPECT_EQ(gate.value(QStringLiteral("row")).toInt(), 1);
    EXPECT_EQ(gate.value(QStringLiteral("file")).toString(), QStringLiteral("gate.out"));
    EXPECT_EQ(gate.value(QStringLiteral("destination")).toString(), QStringLiteral("b@x.org"));
    // "SP X < Y" with its line end is 10 bytes, "t" with its own is 3 and "/EX" with its own is 5,
    // together 18.
    EXPECT_EQ(gate.value(QStringLiteral("bytes_waiting")).toInt(), 18);
    const QJsonArray gateArchives = gate.value(QStringLiteral("archives")).toArray();
    ASSERT_EQ(gateArchives.size(), 1);
    EXPECT_EQ(gateArchives.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("gate.zip"));
    // The default of -1 makes a missing age fail; with toInt()'s usual default of 0 it would pass
    // as a fresh archive.
    EXPECT_GE(gateArchives.at(0).toObject().value(QStringLiteral("age_s")).toInt(-1), 0);
    EXPECT_TRUE(gateArchives.at(0).toObject().value(QStringLiteral("last_reply")).isNull());
    // No size check is needed on the way: at() past the end gives an undefined value and
    // toObject() then an empty object, so the checks below fail cleanly.
    const QJsonObject fwd = rows.at(1).toObject().value(QStringLiteral("archives")).toArray().at(0).toObject();
    EXPECT_EQ(fwd.value(QStringLiteral("last_reply")).toString(), QStringLiteral("550 5.1.1 <c@x.org>: no such user"));
    // More than one day. The constructor wrote fwd.zip moments ago, so such an age has to come
    // from the times in sendqueue.txt, not from the file.
    EXPECT_GT(fwd.value(QStringLiteral("age_s")).toDouble(), 86400.0);
    EXPECT_TRUE(fwd.value(QStringLiteral("refused")).toBool());

    const QJsonArray held = status.value(QStringLiteral("held")).toArray();
    ASSERT_EQ(held.size(), 2);
    const QJsonObject eve = held.at(0).toObject();
    EXPECT_EQ(eve.value(QStringLiteral("id")).toString(), QStringLiteral("held00001"));
    EXPECT_EQ(eve.value(QStringLiteral("from")).toString(), QStringLiteral("Eve <eve@x.org>"));
    EXPECT_EQ(eve.value(QStringLiteral("subject")).toString(), QStringLiteral("ZORVIK - EXPORTFILE"));
    EXPECT_EQ(eve.value(QStringLiteral("reason")).toString(), QStringLiteral("eve@x.org is not in partners.cfg"));
    EXPECT_EQ(eve.value(QStringLiteral("since")).toString(), QStringLiteral("2026-06-15T09:00:01"));
    EXPECT_EQ(held.at(1).toObject().value(QStringLiteral("subject")).toString(), QStringLiteral("a | b"))
        << "a subject holding the separator stays whole";

    const QJsonArray locks = status.value(QStringLiteral("locks")).toArray();
    // Exactly one: the status run must not list a lock of its own.
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(locks.at(0).toObject().value(QStringLiteral("path")).toString(),
              station.path(QStringLiteral("exp/fwd.lck")));
    EXPECT_EQ(locks.at(0).toObject().value(QStringLiteral("owner")).toString(), QStringLiteral("bbs"));

    const QJsonArray sessions = status.value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 2);
    const QJsonObject old = sessions.at(0).toObject();
    EXPECT_EQ(old.value(QStringLiteral("outcome")).toString(), QStringLiteral("temporary"));
    // This history line holds no status field, so 75 has to follow from the outcome "temporary".
    EXPECT_EQ(old.value(QStringLiteral("status")).toInt(), 75);
    EXPECT_TRUE(old.value(QStringLiteral("start")).isNull()) << "an old history line kept no start";
    const QJsonObject last = sessions.at(1).toObject();
    for (const char *field : {"start", "end", "outcome", "status", "sent", "received", "held", "text"})
        EXPECT_TRUE(last.contains(QLatin1String(field))) << field;
    // Compares up to the seconds and leaves open what may follow them in the JSON time.
    EXPECT_TRUE(last.value(QStringLiteral("start")).toString().startsWith(QStringLiteral("2026-06-15T10:42:01")));
    EXPECT_TRUE(last.value(QStringLiteral("end")).toString().startsWith(QStringLiteral("2026-06-15T10:42:07")));
    EXPECT_EQ(last.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    EXPECT_EQ(last.value(QStringLiteral("sent")).toInt(), 1);
    EXPECT_EQ(last.value(QStringLiteral("received")).toInt(), 2);
    EXPECT_EQ(last.value(QStringLiteral("held")).toInt(), 1);
}

// Runs a table of stations through both output forms. The text run, the JSON run and the
// exit_status field inside the JSON have to agree, so a new rule for the status needs a row here.
TEST(StatusCommand, ExitStatusSaysWhetherTheSysopIsNeeded)
{
    struct Case {
        const char *what;
        QByteArray history;
        bool held;
        bool badRow;
        int status;
    };
    // The second case has a failed session followed by a done one and expects 0: the newest
    // history line decides. The last two end in a done session and still expect 1, because held
    // mail or a broken row outweighs it.
    const Case cases[] = {
        {"nothing recorded", "", false, false, 0},
        {"last done, traffic waiting",
         "2026-06-15T09:00:00\tfailed\tx\n2026-06-15T10:00:00\tdone\tsent 0, received 0\n", false, false, 0},
        {"last temporary", "2026-06-15T10:00:00\ttemporary\tSMTP refused\n", false, false, 75},
        {"last failed", "2026-06-15T10:00:00\tfailed\t550 no\n", false, false, 1},
        {"held mail", "2026-06-15T10:00:00\tdone\tsent 0, received 0\n", true, false, 1},
        {"a row that cannot run", "2026-06-15T10:00:00\tdone\tsent 0, received 0\n", false, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new station for each case, so held mail or a bad row does not carry over into the
        // next.
        ProgramStation station;
        // Traffic waits in all the cases, including those expecting 0, so waiting alone must not
        // raise the status.
        Write(station.path(QStringLiteral("exp/gate.out")), "SP X < Y\r\nt\r\n/EX\r\n");
        // NOBODY has no @, so it is taken as the name of a group file, and no NOBODY.grp is
        // written here.
        station.files().exports(
            {Row(QStringLiteral("gate.out"), c.badRow ? QStringLiteral("NOBODY") : QStringLiteral("b@x.org"))});
        Write(station.path(QStringLiteral("history.log")), c.history);
        if (c.held) {
            QDir(station.dir.path()).mkpath(QStringLiteral("held"));
            // The mail file named in this line is not created: the entry in held.lst is enough to
            // make the status 1.
            Write(station.path(QStringLiteral("held/held.lst")),
                  "Mon, 15 Jun 2026 09:00:01  5 | e@x | s | r | held00001.eml\r\n");
        }
        const ProgramRun text = RunZorvik(station.dir.path(), {QStringLiteral("--status")});
        EXPECT_EQ(text.exitCode, c.status) << text.out.toStdString();
        int json = -1;
        const QJsonObject object = StatusJson(station.dir.path(), &json);
        EXPECT_EQ(json, c.status);
        EXPECT_EQ(object.value(QStringLiteral("exit_status")).toInt(), c.status);
        if (c.badRow) {
            EXPECT_TRUE(
                text.out.contains("  cannot run: export.cfg:3: expected an e-mail address or the name of a group "
                                  "file, but NOBODY.grp cannot be read"))
                << text.out.toStdString();
            EXPECT_TRUE(object.value(QStringLiteral("rows"))
                            .toArray()
                            .at(0)
                            .toObject()
                            .value(QStringLiteral("problem"))
                            .isString());
        }
    }
}

// Takes both held mails of BusyStation away, one by release and one by drop. The steps build on
// each other: the empty list at the end holds only if both commands worked and the refused ones
// changed nothing that matters to them.
TEST(StatusCommand, HeldMailIsListedReleasedIntoTheNextSessionOrDropped)
{
    BusyStation station;
    // Listing exits with 0 although mail is held, unlike --status, which answers 1 for the same
    // station.
    const ProgramRun list = RunZorvik(station.dir.path(), {QStringLiteral("--held")});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.contains("held00001  2026-06-15T09:00:01  from Eve <eve@x.org>  \"ZORVIK - EXPORTFILE\"  "
                                  "eve@x.org is not in partners.cfg"))
        << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("held00002")) << list.out.toStdString();

    // An ID that is not in the list gives 1, while leaving the ID out altogether is a usage error
    // with its own status, 64.
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--release"), QStringLiteral("held00009")}).exitCode, 1);
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--release")}).exitCode, 64) << "the ID is needed";

    const ProgramRun release =
        RunZorvik(station.dir.path(), {QStringLiteral("--release"), QStringLiteral("held00001")});
    EXPECT_EQ(release.exitCode, 0) << release.err.toStdString();
    QFile released(station.path(QStringLiteral("atm/eve.zip")));
    ASSERT_TRUE(released.open(QIODevice::ReadOnly)) << "the attachment waits in atm/ for the next session";
    // Comparing the bytes shows that the attachment arrived whole, not just that a file of that
    // name exists.
    EXPECT_EQ(released.readAll(), QByteArray("evezip"));
    EXPECT_FALSE(QFile::exists(station.path(QStringLiteral("held/held00001.eml"))));
    QFile log(station.path(QStringLiteral("zorvik.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("RELEASED: held mail held00001 taken in by the sysop: 1 attachment(s) put in "));

    // A mail that kept no attachment cannot be released, only dropped.
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--release"), QStringLiteral("held00002")}).exitCode, 1);
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--drop"), QStringLiteral("held00002")}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(station.path(QStringLiteral("held/held00002.eml"))));
    // Needed by StatusJson but not checked here: the refused fwd.zip is still in the station, so
    // an empty held list does not make the status 0.
    int exitCode = -1;
    const QJsonObject status = StatusJson(station.dir.path(), &exitCode);
    EXPECT_TRUE(status.value(QStringLiteral("held")).toArray().isEmpty());
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--held")}).out, QByteArray("No held mail.\n"));
}

// A failure the sysop can mend comes with what to do, in the text under its
// line and in the JSON beside it; a session that went well says nothing more.
TEST(StatusCommand, AFailureComesWithWhatToDo)
{
    ProgramStation station;
    Write(station.path(QStringLiteral("exp/gate.out")), "SP X < Y\r\nt\r\n/EX\r\n");
    // The unreadable group file gives the row its problem, and the second history line below gives
    // the last session its own. These are the two pieces of advice counted further down.
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("NOBODY"))});
    Write(station.path(QStringLiteral("history.log")),
          "2026-06-15T09:00:00\tdone\tsent 0, received 0\n"
          "2026-06-15T10:00:00\ttemporary\tConnection to 127.0.0.1:25 refused\n");
    const ProgramRun text = RunZorvik(station.dir.path(), {QStringLiteral("--status")});
    const QString out = QString::fromLocal8Bit(text.out);
    const qsizetype last = out.indexOf(QStringLiteral("Last session: "));
    // indexOf gives -1 when the text is absent; stopping here keeps the cutting below from
    // starting at a meaningless place.
    ASSERT_GE(last, 0) << out.toStdString();
    // Cuts out the line after "Last session: ": find the next line end, step past it and keep the
    // text up to the following one. If no line end follows, -1 + 1 is 0 and the first line of the
    // output is compared, which fails the check.
    const QString underLast = out.mid(out.indexOf(QLatin1Char('\n'), last) + 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(underLast.startsWith(QStringLiteral("  What to do: Nothing takes connections on that port")))
        << out.toStdString();
    const qsizetype cannot = out.indexOf(QStringLiteral("  cannot run: export.cfg:3:"));
    ASSERT_GE(cannot, 0) << out.toStdString();
    const QString underRow = out.mid(out.indexOf(QLatin1Char('\n'), cannot) + 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(underRow.startsWith(QStringLiteral("  What to do: Correct the line named"))) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("What to do:")), 2) << "the session that went well has none";

    int exitCode = -1;
    const QJsonObject json = StatusJson(station.dir.path(), &exitCode);
    const QJsonArray sessions = json.value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 2);
    // A session that went well still has the advice key, with null as its value, so a reader of
    // the JSON can count on the field.
    EXPECT_TRUE(sessions.at(0).toObject().value(QStringLiteral("advice")).isNull());
    EXPECT_TRUE(sessions.at(1)
                    .toObject()
                    .value(QStringLiteral("advice"))
                    .toString()
                    .startsWith(QStringLiteral("Nothing takes connections")));
    // The JSON carries the bare advice, without the "What to do: " that the text form puts before
    // it.
    EXPECT_TRUE(json.value(QStringLiteral("rows"))
                    .toArray()
                    .at(0)
                    .toObject()
                    .value(QStringLiteral("advice"))
                    .toString()
                    .startsWith(QStringLiteral("Correct the line named")));
}
