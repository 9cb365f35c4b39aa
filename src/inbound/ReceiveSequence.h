#pragma once

#include "config/MainSettings.h"
#include "platform/Pop3Client.h"

#include <QString>

#include <memory>

namespace zorvik {

struct PartnerList;
class SeenList;
class SignedIds;
class Station;
struct RunningSession;
struct RunNumbers;

// What the receive does with each message a protocol has fetched, whichever
// protocol it was: by the download mode the message is kept (mes/mesNNNNN.txt,
// its record in mes/totalmes.mes, its attachments in atm, durable under the
// seen-list's pending record), held (mail from outside the partners) or
// passed over (mode 2, not ours: noted in the seen-list). A message kept or
// held may leave the server.
class ReceivedStore {
public:
    enum class Outcome { Kept, Held, NotOurs };

    ReceivedStore(Station &station, RunningSession &session, SeenList &seen, const PartnerList &partners,
                  SignedIds &signedIds);
    ~ReceivedStore();

    // The message in file, known to the seen-list by key; workDir takes what
    // the sender check unpacks.
    Outcome take(const QString &file, const QByteArray &key, const QString &workDir);

private:
    Station &s_;
    RunningSession &session_;
    SeenList &seen_;
    const PartnerList &partners_;
    SignedIds &signedIds_;
    std::unique_ptr<RunNumbers> numbers_;
};

// How a session connects to the POP3 server of these settings: the logon
// name and password, cacert.pem of the station directory as extra trusted
// certificates. A port that is not a number from 1 to 65535 is a settings
// failure.
Pop3Settings Pop3SettingsOf(const MainSettings &settings, const QString &stationDir);

// Fetches the mailbox by the download mode, over IMAP where import.cfg
// chooses it (inbound/ImapReceive.h), else over POP3: every kept message becomes
// mes/mesNNNNN.txt and a record in mes/totalmes.mes, its attachments go to
// atm, and it is deleted on the server once both files are closed. Mail
// from outside the partners is held; what is kept and what fails is noted
// in the session's record.
void ReceiveSequence(Station &station, RunningSession &session);

// The first mes + number (five digits at least) + ".txt" not present in mes.
// A run passes the number it got last: the numbers below it are taken, and
// nothing frees them while the run lasts, so the search goes on from there.
QString NextMessageFileName(const Station &station, int *from = nullptr);

// An attachment's name reduced to a plain file name (empty: no name).
QString PlainAttachmentName(const QString &name);

} // namespace zorvik
