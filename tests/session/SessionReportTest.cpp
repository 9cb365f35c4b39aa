/*
 * Checks what is reported when a session ends: the outcome line with its priority, the metrics
 * file, the history and the message to the view. Ended builds the session records, and
 * FormatProblems judges the metrics text, with a test of its own to show that it notices faults.
 * UpdateMetrics is called several times on one directory, so counters add up from call to call
 * while the waiting and held figures follow the last call.
 */
#include "session/SessionMetrics.h"
#include "session/SessionReport.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// The text exposition format's own rules, as a collector applies them: every
// line a comment (HELP or TYPE naming a metric), or "name[{label="value",...}]
// value"; TYPE once per metric and before its samples; counters end in
// _total; a value is a number. Returns the problems found.
QStringList FormatProblems(const QByteArray &text)
{
    // Stricter than the format in places: a label value with a backslash escape or a sample with a
    // timestamp counts as a problem.
    static const QRegularExpression sample(QStringLiteral(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*"(,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*")*\})? (-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?|NaN|[+-]Inf)$)"));
    static const QRegularExpression comment(QStringLiteral(R"(^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)"));
    QStringList problems;
    QMap<QString, QString> types;
    if (!text.endsWith('\n'))
        problems += QStringLiteral("the last line has no line feed");
    // Splitting text that ends in a line feed gives an empty last piece, which is skipped below
    // along with blank lines. That is why the missing line feed is checked separately above.
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            const QRegularExpressionMatch m = comment.match(line);
            if (!m.hasMatch()) {
                problems += QStringLiteral("bad comment: ") + line;
            } else if (m.captured(1) == QStringLiteral("TYPE")) {
                if (types.contains(m.captured(2)))
                    problems += QStringLiteral("second TYPE: ") + line;
                // Stored as the lines are read, so a sample that comes before its TYPE line finds
                // nothing and is reported.
                types.insert(m.captured(2), m.captured(3));
            }
            continue;
        }
        const QRegularExpressionMatch m = sample.match(line);
        if (!m.hasMatch()) {
            problems += QStringLiteral("bad sample: ") + line;
            continue;
        }
        // The metric is looked up by its name without labels. The counter rule is reached only
        // when the type is known, so a sample gives at most one problem here.
        if (!types.contains(m.captured(1)))
            problems += QStringLiteral("sample before its TYPE: ") + line;
        else if (types.value(m.captured(1)) == QStringLiteral("counter") &&
                 !m.captured(1).endsWith(QStringLiteral("_total")))
            problems += QStringLiteral("counter without _total: ") + line;
    }
    return problems;
}

// Builds the record of a five-second session, with the result derived from the status so that the
// two can't disagree. An invalid end time gives an invalid start as well.
SessionRecord Ended(int status, int sent, int received, int held, const QDateTime &at)
{
    SessionRecord record;
    record.ended = at;
    record.started = at.addSecs(-5);
    record.status = status;
    record.result = ResultOfStatus(status);
    record.sent = sent;
    record.received = received;
    record.held = held;
    record.text = QStringLiteral("sent %1, received %2").arg(sent).arg(received);
    return record;
}

} // namespace

TEST(OutcomeLine, SaysHowTheSessionEndedItsStatusAndWhatWaits)
{
    struct Case {
        int status;
        const char *text;
        int waiting;
        const char *line;
        int priority;
    };
    // The waiting count is written by OutcomeLine from its own argument. In the second case the
    // text already ends in " - 2 archives waiting", which must be replaced and not repeated; 1
    // gives the singular "archive", and 0 adds nothing.
    const Case cases[] = {
        {0, "sent 3, received 5", 0, "session ended: done (0): sent 3, received 5", 6},
        {75, "SMTP smtp.example.org:587 connection refused - 2 archives waiting", 2,
         "session ended: temporary failure (75): SMTP smtp.example.org:587 connection refused; 2 archives waiting", 4},
        {1, "SMTP: 550 5.1.1 no such user", 1,
         "session ended: failed (1): SMTP: 550 5.1.1 no such user; 1 archive waiting", 3},
        {2, "refused: MAIL.IN not yet imported by the BBS", 0,
         "session ended: refused (2): refused: MAIL.IN not yet imported by the BBS", 4},
        {3, "import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK mail, found \"all\"", 0,
         "session ended: settings problem (3): import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK "
         "mail, found \"all\"",
         3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OutcomeLine(c.status, QString::fromLatin1(c.text), c.waiting), QString::fromLatin1(c.line));
        EXPECT_EQ(OutcomePriority(c.status), c.priority) << c.status;
    }
}

TEST(SessionMetrics, FollowTheTextFormatAndCountAcrossSessions)
{
    TestStation t;
    const QDateTime first(QDate(2026, 6, 15), QTime(10, 0), Qt::UTC);
    // The last two arguments are the archives waiting and the held mail at that moment. They are
    // figures of the moment, so the third call's 2 and 0 are what must remain in the file.
    ASSERT_TRUE(UpdateMetrics(t.station.AppDir, Ended(0, 3, 5, 1, first), 0, 1));
    ASSERT_TRUE(UpdateMetrics(t.station.AppDir, Ended(75, 0, 0, 0, first.addSecs(900)), 2, 1));
    ASSERT_TRUE(UpdateMetrics(t.station.AppDir, Ended(1, 1, 2, 0, first.addSecs(1800)), 2, 0));
    const QByteArray text = t.read(QStringLiteral("metrics.prom"));
    EXPECT_EQ(FormatProblems(text), QStringList{}) << text.toStdString();
    const QMap<QString, double> m = ParseMetrics(text);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_sessions_total{outcome=\"done\"}")), 1);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_sessions_total{outcome=\"temporary\"}")), 1);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_sessions_total{outcome=\"failed\"}")), 1);
    // An outcome that hasn't occurred must still be written. contains() is needed because value()
    // gives 0 for a missing key too.
    EXPECT_TRUE(m.contains(QStringLiteral("zorvik_sessions_total{outcome=\"refused\"}")));
    // Sums over the three sessions: sent 3 + 0 + 1 = 4, and below it received 5 + 0 + 2 = 7 and
    // held 1 + 0 + 0 = 1.
    EXPECT_EQ(m.value(QStringLiteral("zorvik_messages_sent_total")), 4);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_messages_received_total")), 7);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_messages_held_total")), 1);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_archives_waiting")), 2);
    EXPECT_EQ(m.value(QStringLiteral("zorvik_held_mail")), 0);
    // Stays at the first session's end, although two more ended 900 and 1800 seconds after it.
    EXPECT_EQ(m.value(QStringLiteral("zorvik_last_success_timestamp_seconds")), double(first.toSecsSinceEpoch()))
        << "only a session that was done moves it";

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path(QStringLiteral("metrics.prom"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a textfile collector of another user reads it, whatever the umask";
    // The wildcard also matches names that continue after metrics.prom, such as a temporary with a
    // suffix.
    EXPECT_EQ(QDir(t.station.AppDir).entryList({QStringLiteral("metrics.prom*")}), QStringList{"metrics.prom"})
        << "no temporary is left beside it";
}

TEST(SessionMetrics, TheFormatCheckCatchesWhatACollectorRefuses)
{
    // The rules the metrics test relies on must find real faults.
    EXPECT_FALSE(FormatProblems("zorvik_x 1\n").isEmpty()) << "no TYPE";
    // Each faulty text breaks one rule, so a check that stopped working shows up by itself. The
    // last text is the unquoted label with its quotes put in, which proves that the quotes alone
    // were the problem.
    EXPECT_FALSE(FormatProblems("# TYPE zorvik_x counter\nzorvik_x 1\n").isEmpty()) << "a counter without _total";
    EXPECT_FALSE(FormatProblems("# TYPE zorvik_x gauge\nzorvik_x one\n").isEmpty()) << "no number";
    EXPECT_FALSE(FormatProblems("# TYPE zorvik_x gauge\nzorvik_x{a=b} 1\n").isEmpty()) << "a label unquoted";
    EXPECT_TRUE(FormatProblems("# TYPE zorvik_x gauge\nzorvik_x{a=\"b\"} 1\n").isEmpty());
}

TEST(ReportSessionEnd, RecordsTheHistoryWritesTheMetricsAndTellsTheView)
{
    TestStation t;
    // Without an end time both times are invalid, and the start read back from the history must
    // still compare equal to the one given.
    SessionRecord record = Ended(75, 0, 0, 0, QDateTime());
    record.text = QStringLiteral("SMTP 127.0.0.1:1 connection refused");
    ReportSessionEnd(t.station, record);
    const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
    // Has to stop the test on failure, since first() must not be called on an empty list.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().status, 75);
    EXPECT_EQ(history.first().started, record.started);
    EXPECT_EQ(history.first().result, SessionResult::Temporary);
    EXPECT_TRUE(t.exists(QStringLiteral("metrics.prom")));
    // The view receives the status number in front of the same line OutcomeLine builds. Nothing
    // waits in this new station, so no count follows the text.
    EXPECT_EQ(t.view.outcomes, QStringList{QStringLiteral("75 session ended: temporary failure (75): SMTP 127.0.0.1:1 "
                                                          "connection refused")});
}
