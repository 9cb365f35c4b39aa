#pragma once

#include "config/MainSettings.h"
#include "inbound/InboundSettings.h"
#include "inbound/SeenList.h"
#include "platform/Pop3Client.h"

#include <QFile>
#include <QString>

#include <memory>

namespace zorvik {

class DurableBatch;
struct PartnerList;
class ReceivedMail;
class SignedIds;
class StationCore;
struct RunningSession;
struct RunNumbers;

// What the receive does with each message a protocol has fetched, whichever
// protocol it was: by the download mode the message is kept (mes/mesNNNNN.txt,
// its record in mes/totalmes.mes, its attachments in atm, durable under the
// seen-list's pending records), held (mail from outside the partners) or
// passed over (mode 2, not ours: noted in the seen-list). A message held may
// leave the server at once, a message kept once it is durable.
class ReceivedStore {
public:
    enum class Outcome { Kept, Held, NotOurs };
    // EachMessage: a kept message is durable when take() returns. Batch: the
    // kept messages are written and wait (their files under temporary names)
    // until commit() makes them durable together, with one sync point.
    enum class Durability { EachMessage, Batch };

    ReceivedStore(StationCore &station, const InboundSettings &settings, RunningSession &session, SeenList &seen,
                  const PartnerList &partners, SignedIds &signedIds, Durability durability = Durability::EachMessage);
    // Removes what is written and not committed: those messages come again.
    ~ReceivedStore();

    // The message in file, known to the seen-list by key; workDir takes what
    // the sender check unpacks.
    Outcome take(const QString &file, const QByteArray &key, const QString &workDir);

    // Batch: the messages kept and not committed yet, and whether one of
    // them is known by this key.
    qsizetype waiting() const { return waiting_.size(); }
    bool holds(const QByteArray &key) const;
    // The waiting messages are at a bound of the batch (its files, 64 MB).
    bool full() const;
    // Makes every waiting message durable: the seen-list's pending records
    // for all of them, every file synced and renamed into place, their
    // records appended to totalmes.mes and synced once, then their
    // delivered records. On a failure none of them stays: what took a name
    // is removed again (they are still on the server) and the failure rises.
    void commit();

private:
    // Writes the message's files (not synced, under temporary names) and
    // its record for totalmes.mes into the batch.
    void keep(const ReceivedMail &mail, const QByteArray &key);
    // After a commit that failed at a rename: the messages before it, every
    // file in place, are kept (true when there were any).
    bool keepPlaced(QFile &records);
    void dropWaiting();

    StationCore &s_;
    const InboundSettings settings_;
    RunningSession &session_;
    SeenList &seen_;
    const PartnerList &partners_;
    SignedIds &signedIds_;
    const Durability durability_;
    std::unique_ptr<RunNumbers> numbers_;
    std::unique_ptr<DurableBatch> batch_;
    QList<SeenList::Pending> waiting_; // totalSize: the length of its record
    QByteArray records_;               // their records for totalmes.mes, in order
    QList<QByteArray> signed_;         // each one's signed id (empty: none)
};

// How a session connects to the POP3 server of these settings: the logon
// name and password, cacert.pem of the station directory as extra trusted
// certificates. A port that is not a number from 1 to 65535 is a settings
// failure.
Pop3Settings Pop3SettingsOf(const MainSettings &settings, const QString &stationDir);

// Fetches the mailbox by the download mode, over IMAP where import.cfg
// chooses it (inbound/ImapReceive.h), else over POP3: every kept message becomes
// mes/mesNNNNN.txt and a record in mes/totalmes.mes, its attachments go to
// atm, and it is deleted on the server once its batch is durable (at the
// end of the fetch, or each time the batch reaches its bounds). Mail
// from outside the partners is held; what is kept and what fails is noted
// in the session's record.
void ReceiveSequence(StationCore &station, const InboundSettings &settings, RunningSession &session);

// The first mes + number (five digits at least) + ".txt" not present in mes.
// A run passes the number it got last: the numbers below it are taken, and
// nothing frees them while the run lasts, so the search goes on from there.
QString NextMessageFileName(const StationCore &station, int *from = nullptr);

// An attachment's name reduced to a plain file name (empty: no name).
QString PlainAttachmentName(const QString &name);

} // namespace zorvik
