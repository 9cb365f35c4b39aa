/*
 * Decides what happens to mails that are too large or keep failing to arrive. The announced size
 * is checked against the maximum before a fetch, and the bounds built here guard the fetch itself.
 * Mails given up on are marked in the SeenList under their key and counted as held in the
 * RunningSession. PassesSkippingFailedMessages repeats the whole pass after a connection is cut
 * off inside a message.
 */
#include "inbound/FetchBounds.h"

#include "config/ExtraSettings.h"
#include "core/FreeSpace.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/StationCore.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "platform/ProtocolError.h"

namespace zorvik {

MessageBounds BoundsOfMessage(const ExtraSettings &extra, const QString &workDir, qint64 listed)
{
    const qint64 reserve = extra.reserveBytes();
    MessageBounds bounds;
    bounds.listed = listed;
    bounds.maxBytes = extra.MaxMessageMB > 0 ? extra.maxMessageBytes() : 0;
    // Captures copies, so the callback stays valid after this function's arguments are gone.
    bounds.beforeWrite = [workDir, reserve](qint64 bytes) { KeepReserve(workDir, reserve, bytes); };
    return bounds;
}

bool OverMaximum(const ExtraSettings &extra, qint64 listed)
{
    // A mail of exactly the maximum size is still fetched; a maximum of 0 means no limit.
    return extra.MaxMessageMB > 0 && listed > extra.maxMessageBytes();
}

void HoldOverMaximum(StationCore &s, const ExtraSettings &extra, RunningSession &session, SeenList &seen,
                     const QByteArray &key, const QByteArray &header, qint64 listed, const QString &which,
                     const char *protocol)
{
    const QString reason = QStringLiteral("larger than the maximum message size of %1 MB (%2 bytes announced); "
                                          "left on the server")
                               .arg(extra.MaxMessageMB)
                               .arg(listed);
    WriteLog(s, QStringLiteral("%1 is not fetched: %2").arg(which, reason));
    HoldHeader(s, extra, session, header, reason);
    // Set aside only after the header is held, so an exception from HoldHeader leaves the key
    // unmarked.
    seen.setAside(key, reason);
    ++session.SessionHeld;
    const QString named = which.left(1).toLower() + which.mid(1);
    session.noteFailure(FailureKind::Permanent,
                        QStringLiteral("%1: %2 held: %3").arg(QLatin1String(protocol), named, reason));
}

bool NoteFailedFetch(StationCore &s, RunningSession &session, SeenList &seen, const QByteArray &key,
                     const QByteArray &header, const ProtocolError &failure)
{
    if (!failure.pastBound())
        return false;
    // The count is kept per key; below the threshold the mail is not set aside and false is
    // returned.
    const int sessions = seen.noteFetchFailure(key);
    if (sessions < SessionsBeforeSetAside)
        return false;
    const QString reason = QStringLiteral("could not be fetched in %1 sessions (%2)").arg(sessions).arg(failure.text());
    NoteHeldOnServer(s, header, reason);
    seen.setAside(key, reason);
    ++session.SessionHeld;
    return true;
}

void PassesSkippingFailedMessages(const std::function<void()> &pass, const std::function<bool()> &inMessage,
                                  const std::function<void(const ProtocolError &)> &skip)
{
    for (int reconnects = 0;; ++reconnects) {
        try {
            pass();
            return;
        } catch (const ProtocolError &failure) {
            // Only a temporary failure inside a message with no reply text counts as cut off; all
            // other protocol errors go to the caller.
            const bool cutOff =
                inMessage() && failure.kind() == FailureKind::Temporary && failure.replyText().isEmpty();
            // The first pass is not a reconnect, so pass() runs at most MaxReconnects + 1 times;
            // the last failure is rethrown without calling skip.
            if (!cutOff || reconnects >= MaxReconnects)
                throw;
            skip(failure);
        }
    }
}

} // namespace zorvik
