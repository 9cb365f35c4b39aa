/*
 * Turns signs of new traffic into sessions. configure() loads the saved settings into a Station of
 * its own and builds or drops the two watches to match; the watches lead to nothing more than
 * wantReceive_ and wantSend_ being set. tick() acts on these flags: when busy_ reports no session,
 * it folds them into one SessionPlan, clears them and calls start_, and it puts them back if the
 * session was refused. The status texts are put together from the same watches, so they are only
 * as current as the last configure().
 */
#include "schedule/PushControl.h"

#include "config/ExportTable.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/Station.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/TextFile.h"
#include "inbound/ImapReceive.h"
#include "outbound/ExportLocks.h"

#include <QFile>
#include <QFileInfo>

#include "platform/Failure.h"

namespace zorvik {

namespace {

// An invalid time is one that was not set yet, such as idleFired_ before the first receive.
QString When(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never");
}

} // namespace

PushControl::PushControl(Station &station, Start start, Busy busy, const PushTimes &times, QObject *parent)
    : QObject(parent), s_(station), start_(std::move(start)), busy_(std::move(busy)), times_(times)
{
    pulse_.setInterval(250);
    connect(&pulse_, &QTimer::timeout, this, [this] { tick(); });
}

PushControl::~PushControl()
{
    stop();
}

// The station may be gone already (the window's objects outlive it): only
// what this object holds is touched.
void PushControl::stop()
{
    pulse_.stop();
    idle_.reset();
    export_.reset();
    idleConfig_.clear();
    // The exchange empties statusPath_ as it hands the name over, so a second stop(), as when the
    // destructor follows an explicit one, removes nothing.
    if (!statusPath_.isEmpty())
        QFile::remove(std::exchange(statusPath_, {}));
}

// With neither watch there is nothing to report, and a file written earlier is removed. Otherwise
// the path is kept in statusPath_ before the write, so that stop() can remove the file later
// without asking the station.
void PushControl::writeStatus()
{
    if (!idle_ && !export_) {
        if (!statusPath_.isEmpty())
            QFile::remove(std::exchange(statusPath_, {}));
        return;
    }
    try {
        statusPath_ = PushStatusPath(s_);
        WriteTextLines(statusPath_, statusLines());
    } catch (const Failure &) {
        // The status is a courtesy: a station that cannot write it still pushes.
    }
}

bool PushControl::readSaved()
{
    // The stamp joins the change times of both files in milliseconds, with 0 for a missing one, so
    // creating or deleting a file counts as a change just as editing it does.
    QString stamp;
    for (const char *name : {"zorvik.cfg", "export.cfg"}) {
        const QFileInfo info(s_.inAppDir(QLatin1String(name)));
        stamp += QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0) + QLatin1Char(' ');
    }
    if (saved_ && stamp == savedStamp_)
        return false;
    auto saved = std::make_unique<Station>(quiet_, s_.clock, s_.shell, s_.secrets);
    saved->AppDir = s_.AppDir;
    saved->SessionLogOpen = false;
    ReadMainSettings(*saved, *saved);
    ReadExportCfg(*saved, *saved);
    // The watches go before the station they look at.
    idle_.reset();
    // export_ holds a reference to *saved_, so it must be gone before saved_ is replaced. Clearing
    // idleConfig_ makes configure() build the IDLE watch again even when its own settings are the
    // same.
    export_.reset();
    idleConfig_.clear();
    saved_ = std::move(saved);
    savedStamp_ = stamp;
    return true;
}

// Can be called again and again: a watch keeps running as long as neither the saved files nor its
// own settings have changed.
void PushControl::configure()
{
    // Not while a session runs (the watches may be in use below it).
    if (busy_())
        return;
    const bool on = PushActive(s_, s_);
    if (!on) {
        pulse_.stop();
        idle_.reset();
        export_.reset();
        idleConfig_.clear();
        writeStatus();
        return;
    }
    // The result is not needed: when the files changed, both watches are already dropped, and the
    // steps below build them from the new saved_.
    readSaved();
    const bool imap = s_.ImportProtocol == MailProtocol::Imap && s_.DownloadMode != DownloadChoice::Nothing;
    const ImapSettings settings = imap ? ImapSettingsOf(*saved_, s_.AppDir) : ImapSettings();
    // What the IDLE connection depends on, joined into one string to compare. Without IMAP it is
    // empty, which differs from a running watch's string and so drops that watch, and equals the
    // cleared idleConfig_ when there is none.
    const QString config = imap ? QStringList{settings.host, QString::number(settings.port), settings.user,
                                              settings.password, ImportFolderOf(s_)}
                                      .join(QLatin1Char('\n'))
                                : QString();
    if (config != idleConfig_) {
        idle_.reset();
        idleConfig_ = config;
        if (imap) {
            ImapSettings watch = settings;
            // Waiting is all the connection does: its answers may take long.
            watch.deadlines.sessionMs = 0;
            idle_ = std::make_unique<ImapIdleWatch>(*s_.connections, watch, ImportFolderOf(s_), times_);
            // The handler just sets the flag; tick() is put off to the event loop, so that a whole
            // session does not run inside the signal's delivery.
            connect(idle_.get(), &ImapIdleWatch::news, this, [this] {
                wantReceive_ = true;
                QTimer::singleShot(0, this, [this] { tick(); });
            });
            connect(idle_.get(), &ImapIdleWatch::logLine, this, [this](const QString &text) { WriteLog(s_, text); });
            idle_->start();
        }
    }
    if (!export_) {
        export_ = std::make_unique<ExportWatch>(*saved_, times_);
        export_->start();
    }
    if (!pulse_.isActive())
        pulse_.start();
    writeStatus();
}

// Tells whether a cause of refusal is present now, a readable mail.in or an export lock; tick()
// uses it to end its waiting early.
bool PushControl::refusalHolds() const
{
    Station &saved = saved_ ? *saved_ : s_;
    if (FileReadable(ResolveName(saved, saved.MailInDir, QStringLiteral("mail.in"))))
        return true;
    return CountLocks(saved, saved, saved) > 0;
}

void PushControl::tick()
{
    // Asked during a session too, so that a due export is remembered in wantSend_ and gets its
    // session once busy_ lets go.
    if (export_ && export_->due())
        wantSend_ = true;
    if ((!wantSend_ && !wantReceive_) || busy_())
        return;
    // All three must hold to wait. With the default of 60000 ms, a lock gone 3 s after the refusal
    // lets the next tick start a session, while one that stays is met again after 60 s.
    if (refused_ && refusalHolds() && refusedAt_.elapsed() < times_.refusedRetryMs)
        return;
    SessionPlan plan;
    plan.multipart = plan.zips = plan.sendSingle = plan.sendMultipart = wantSend_;
    plan.receive = wantReceive_;
    plan.receiveFirst = plan.receive && SmtpAfterPop(saved_ ? saved_->SmtpHost : s_.SmtpHost, s_.AppDir);
    // Marked before the session starts, so that what is written to the export files while it runs
    // differs from the mark and can make the watch due again.
    if (wantSend_ && export_)
        export_->fired();
    if (wantReceive_)
        idleFired_ = QDateTime::currentDateTime();
    // Cleared before start_, because events handled during a session can bring new requests, and
    // clearing afterwards would lose them.
    wantSend_ = wantReceive_ = false;
    WriteLog(s_, QStringLiteral("Push: traffic appeared, starting a %1 session")
                     .arg(plan.receive && plan.sendSingle ? QStringLiteral("send and receive")
                          : plan.receive                  ? QStringLiteral("receive-only")
                                                          : QStringLiteral("send-only")));
    writeStatus();
    const SessionOutcome outcome = start_(plan);
    refused_ = outcome == SessionOutcome::Refused;
    // fired() has already counted the files as taken, so the watch would not ask for them again:
    // the requests are put back from the plan. After any other outcome, a failure included, they
    // stay cleared.
    if (refused_) {
        refusedAt_.restart();
        wantSend_ = plan.sendSingle;
        wantReceive_ = plan.receive;
    }
}

QStringList PushControl::statusLines() const
{
    QStringList lines;
    if (!PushActive(s_, s_)) {
        lines << QStringLiteral("Push: off");
        return lines;
    }
    if (idle_) {
        // A copy taken under the watch's lock, so that its state, time and reason belong together
        // although its thread may change them meanwhile.
        const WatchStatus status = idle_->status();
        lines << QStringLiteral("Push receive (IMAP IDLE on %1): %2 since %3, last fired %4%5")
                     .arg(ImportFolderOf(s_), status.up ? QStringLiteral("up") : QStringLiteral("down"),
                          When(status.since), When(idleFired_),
                          status.up || status.problem.isEmpty()
                              ? QString()
                              : QStringLiteral(" (") + status.problem + QLatin1Char(')'));
    } else {
        lines << QStringLiteral("Push receive: not watched (needs IMAP)");
    }
    if (export_) {
        const WatchStatus status = export_->status();
        lines << QStringLiteral("Push send (export directory watch): %1 since %2, last fired %3")
                     .arg(status.up ? QStringLiteral("up") : QStringLiteral("down"), When(status.since),
                          When(status.lastFired));
    }
    return lines;
}

QStringList PushControl::viewLines() const
{
    if (!PushActive(s_, s_))
        return {QStringLiteral("Push: off")};
    QStringList lines{QStringLiteral("Push: on")};
    // The reason is added only for a watch that is down and has one to give.
    const auto problem = [](const WatchStatus &status) {
        return status.up || status.problem.isEmpty() ? QString() : QStringLiteral(" (") + status.problem + u')';
    };
    if (idle_) {
        const WatchStatus status = idle_->status();
        lines << QStringLiteral("Receive, IMAP IDLE on %1: %2 since %3%4; last push session %5")
                     .arg(ImportFolderOf(s_), status.up ? QStringLiteral("connected") : QStringLiteral("lost"),
                          When(status.since), problem(status), When(idleFired_));
    } else {
        lines << QStringLiteral("Receive: not watched (push receive needs IMAP)");
    }
    if (export_) {
        const WatchStatus status = export_->status();
        lines << QStringLiteral("Send, export directory watch: %1 since %2%3; last push session %4")
                     .arg(status.up ? QStringLiteral("watching") : QStringLiteral("not watching"), When(status.since),
                          problem(status), When(status.lastFired));
    }
    return lines;
}

} // namespace zorvik
