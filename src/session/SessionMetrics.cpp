/*
 * Keeps a station's session counters in a metrics file in the Prometheus text format.
 * UpdateMetrics reads the previous file through ParseMetrics, MetricsText adds the ended session
 * to those values, and the result replaces the file. The file is thus the only store of the
 * totals: when it is missing, they start again from zero.
 */
#include "session/SessionMetrics.h"

#include "platform/Failure.h"
#include "session/SessionReport.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

const char *const Outcomes[] = {"done", "temporary", "failed", "refused"};

// Serves both as the sample written and as the key looked up in the parsed file, so the two must
// stay identical for a count to carry on.
QString Sessions(const char *outcome)
{
    return QStringLiteral("zorvik_sessions_total{outcome=\"%1\"}").arg(QLatin1String(outcome));
}

QByteArray Number(double value)
{
    // Fixed notation without decimals: the default format keeps six significant digits and would
    // turn a timestamp into something like 1.7e+09.
    return QByteArray::number(value, 'f', 0);
}

void Metric(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// One write may take only part of the bytes, so it goes on from where the last one stopped. An
// interrupted call is repeated; a result of 0 counts as failure, which also rules out an endless
// loop.
bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString MetricsPath(const QString &stationDir)
{
    return stationDir + QStringLiteral("/metrics.prom");
}

QMap<QString, double> ParseMetrics(const QByteArray &text)
{
    QMap<QString, double> samples;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The value follows the last blank, so blanks inside a label do no harm:
        // zorvik_sessions_total{outcome="done"} 5 gives the part up to the brace as key and 5 as
        // value.
        const qsizetype space = line.lastIndexOf(' ');
        if (space <= 0)
            continue;
        bool ok = false;
        const double value = line.mid(space + 1).toDouble(&ok);
        if (ok)
            samples.insert(QString::fromLatin1(line.left(space).trimmed()), value);
    }
    return samples;
}

QByteArray MetricsText(const QMap<QString, double> &before, const SessionRecord &session, int archivesWaiting,
                       int heldMail)
{
    const QString outcome = OutcomeName(session.status);
    QByteArray out;
    Metric(out, "zorvik_sessions_total", "counter", "Sessions ended, by outcome.");
    // Each outcome is written every time, with 0 if it never occurred; only the one matching this
    // session's status goes up by one.
    for (const char *name : Outcomes)
        out += Sessions(name).toLatin1() + ' ' +
               Number(before.value(Sessions(name)) + (outcome == QLatin1String(name) ? 1 : 0)) + '\n';
    const struct {
        const char *name;
        const char *help;
        int add;
    } counters[] = {
        {"zorvik_messages_sent_total", "Mails the SMTP server accepted.", session.sent},
        {"zorvik_messages_received_total", "Received mails kept for the BBS.", session.received},
        {"zorvik_messages_held_total", "Received mails held for the sysop.", session.held},
    };
    for (const auto &counter : counters) {
        Metric(out, counter.name, "counter", counter.help);
        out += QByteArray(counter.name) + ' ' + Number(before.value(QLatin1String(counter.name)) + counter.add) + '\n';
    }
    // Gauges show the present state, so the earlier value is not added.
    Metric(out, "zorvik_archives_waiting", "gauge", "Archives and parts queued for the next session.");
    out += "zorvik_archives_waiting " + QByteArray::number(archivesWaiting) + '\n';
    Metric(out, "zorvik_held_mail", "gauge", "Held mails not yet released or dropped.");
    out += "zorvik_held_mail " + QByteArray::number(heldMail) + '\n';
    Metric(out, "zorvik_last_success_timestamp_seconds", "gauge", "When the last session that was done ended.");
    // A session that was not done keeps the earlier time; 0 means none has been recorded.
    const double lastSuccess = session.status == ExitDone && session.ended.isValid()
                                   ? double(session.ended.toSecsSinceEpoch())
                                   : before.value(QStringLiteral("zorvik_last_success_timestamp_seconds"));
    out += "zorvik_last_success_timestamp_seconds " + Number(lastSuccess) + '\n';
    return out;
}

bool UpdateMetrics(const QString &stationDir, const SessionRecord &session, int archivesWaiting, int heldMail)
{
    QMap<QString, double> before;
    QFile current(MetricsPath(stationDir));
    if (current.open(QIODevice::ReadOnly))
        before = ParseMetrics(current.readAll());
    // An unreadable file is treated like a missing one, and before stays empty.
    current.close();
    const QByteArray text = MetricsText(before, session, archivesWaiting, heldMail);
    const QByteArray path = QFile::encodeName(MetricsPath(stationDir));
    // Written beside the target so that the rename stays within one directory and a collector sees
    // either the old file or the new one whole.
    const QByteArray temporary = path + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    // The station's umask is 077; a collector of another user must read it.
    const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    // The rename comes only after the bytes are synced; on failure the temporary file goes and the
    // previous metrics remain.
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace zorvik
