#pragma once

#include "config/Partners.h"

#include <QByteArray>
#include <QString>

namespace zorvik {

class ReceivedMail;
class SignedIds;
class StationCore;
struct ExtraSettings;
struct RunningSession;

// Whether a received mail may go on into atm and MAIL.IN.
struct SenderVerdict {
    QString reason;      // empty: it may; otherwise why it is held
    QByteArray signedId; // the unique id of a valid signature, recorded once the mail is kept
    bool accepted() const { return reason.isEmpty(); }
};

// With partners listed, every ZORVIK mail (and every mail carrying an
// attachment, which would otherwise reach atm) must come from a listed
// address; a partner with a key must have signed it, over its one
// attachment, with an id not seen before. Attachments are decoded into
// workDir for the check. Without partners every mail is accepted.
SenderVerdict CheckSender(const PartnerList &partners, const SignedIds &seen, const ReceivedMail &mail,
                          const QString &workDir);

// Keeps a held mail in held/ (the message as received and its attachments,
// also in the session's backup folder "held"), logs one line with sender,
// subject and reason and notes it for the sysop report and the held list.
void HoldMail(StationCore &station, const ExtraSettings &extra, const RunningSession &session,
              const QString &messagePath, const ReceivedMail &mail, const QString &reason);

// A mail that cannot be stored for a reason of its own (a part that cannot be
// decoded, a name or a write refused for that file only) kept whole in held/
// as it came, durably, with its reason: as HoldMail, without its attachments.
void HoldWholeMail(StationCore &station, const ExtraSettings &extra, const RunningSession &session,
                   const QString &messagePath, const QString &reason);

// A message that is not fetched (larger than the maximum message size): its
// header goes to held/ (heldNNNNN.hdr) with the reason; the message stays on the server.
void HoldHeader(StationCore &station, const ExtraSettings &extra, const RunningSession &session,
                const QByteArray &header, const QString &reason);

// A message left on the server and skipped from now on: one HELD line and an
// entry of the held list that says so (no file is kept).
void NoteHeldOnServer(StationCore &station, const QByteArray &header, const QString &reason);

// The held list (held/held.lst), one line per held mail: time, sender,
// subject, reason, file.
QStringList HeldMailList(const QString &stationDir);

// Held since the last sysop report (held/report.lst); TakeHeldForReport
// empties it.
QStringList TakeHeldForReport(const QString &stationDir);

} // namespace zorvik
