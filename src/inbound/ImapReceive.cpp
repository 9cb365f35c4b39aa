#include "inbound/ImapReceive.h"

#include "config/Station.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/WorkFolder.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/ReceiveStatus.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "platform/ProtocolError.h"

#include <QSet>
#include <QFile>

#include <memory>

namespace zorvik {

namespace {

constexpr int DownloadZorvik = 2;

// One fetch of the folder by the download mode.
class ImapFetch {
public:
    ImapFetch(Station &s, ImapClient &imap, ReceivedStore &store, SeenList &seen)
        : s_(s), imap_(imap), store_(store), seen_(seen)
    {
    }
    ~ImapFetch() { QFile::remove(fetched_); }

    void run()
    {
        const QString folder = ImportFolderOf(s_);
        const ImapFolder opened = imap_.select(folder);
        validity_ = opened.uidValidity;
        WriteLog(s_, QStringLiteral("Folder %1 holds %2 messages.").arg(folder).arg(opened.exists));
        const QList<quint32> uids = opened.exists > 0 ? imap_.uidSearch("ALL") : QList<quint32>();
        // The listing is complete: what is not in it has left the folder. A
        // changed UIDVALIDITY leaves none of the old keys.
        QSet<QByteArray> onServer;
        for (const quint32 uid : uids)
            onServer.insert(ImapClient::key(validity_, uid));
        seen_.prune(onServer);
        // Mode 2 asks the server which subjects name ZORVIK; the message
        // itself is looked at again once fetched.
        QSet<quint32> named;
        if (s_.DownloadMode == DownloadZorvik && !uids.isEmpty())
            for (const quint32 uid : imap_.uidSearch("SUBJECT \"ZORVIK\""))
                named.insert(uid);
        for (const quint32 uid : uids)
            message(uid, s_.DownloadMode != DownloadZorvik || named.contains(uid));
        seen_.saveIfChanged();
    }

    // Everything taken leaves the folder: moved into the folder that keeps a
    // copy, or marked deleted and expunged.
    void removeTaken()
    {
        if (taken_.isEmpty())
            return;
        const QList<quint32> uids = std::exchange(taken_, {});
        const QString keep = s_.ImportKeepFolder.trimmed();
        if (!keep.isEmpty()) {
            WriteLog(s_, QStringLiteral("Moving %1 messages on server to folder %2.").arg(uids.size()).arg(keep));
            imap_.move(uids, keep);
            return;
        }
        WriteLog(s_, QStringLiteral("Deleting %1 messages on server.").arg(uids.size()));
        imap_.markDeleted(uids);
        imap_.expunge(uids);
    }

private:
    void message(quint32 uid, bool named)
    {
        const QByteArray key = ImapClient::key(validity_, uid);
        switch (seen_.state(key)) {
        case SeenList::State::Delivered:
            WriteLog(s_, QStringLiteral("Message UID %1 was delivered in an earlier session.").arg(uid));
            taken_.append(uid);
            return;
        case SeenList::State::SetAside: // held in an earlier session: it stays on the server
        case SeenList::State::NotOurs: return;
        case SeenList::State::Unknown: break;
        }
        if (!named) {
            seen_.markNotOurs(key);
            return;
        }
        bool fetched = false;
        try {
            fetched = imap_.fetch(uid, fetched_);
        } catch (...) {
            QFile::remove(fetched_); // a part of a message is nothing to keep
            throw;
        }
        if (!fetched)
            return; // gone since the search
        if (store_.take(fetched_, key, OpenWorkFolder(s_)) != ReceivedStore::Outcome::NotOurs)
            taken_.append(uid);
    }

    Station &s_;
    ImapClient &imap_;
    ReceivedStore &store_;
    SeenList &seen_;
    const QString fetched_ = WorkFile(s_, QStringLiteral("message.eml"));
    quint32 validity_ = 0;
    QList<quint32> taken_;
};

// A stage that broke off: what was looked at is remembered, and what was
// taken before leaves the folder; the message in hand stays.
void SaveAndLeave(ImapFetch &fetch, ImapClient &imap, SeenList &seen)
{
    try {
        seen.saveIfChanged();
    } catch (const Failure &) {
    }
    if (!imap.connected())
        return;
    try {
        fetch.removeTaken();
    } catch (const ProtocolError &) {
    }
    imap.logout();
}

} // namespace

ImapSettings ImapSettingsOf(const MainSettings &main, const QString &stationDir)
{
    ImapSettings settings;
    static_cast<ServerLogin &>(settings) =
        ServerLoginOf(main, main.PopHost, main.PopPort, QStringLiteral("IMAP"), stationDir);
    return settings;
}

QString ImportFolderOf(const Station &s)
{
    const QString folder = s.ImportFolder.trimmed();
    return folder.isEmpty() ? QStringLiteral("INBOX") : folder;
}

void ImapReceiveSequence(Station &s, RunningSession &session)
{
    const ImapSettings settings = ImapSettingsOf(s, s.AppDir);
    // Read before connecting: a list that cannot be used stops the stage.
    const PartnerList partners = ReadPartners(s.AppDir);
    SignedIds signedIds(s.AppDir);
    ReceiveStatusToPanel events(s);
    const std::unique_ptr<ImapClient> client = s.connections->imapClient(events);
    ImapClient &imap = *client;
    try {
        imap.connectAndLogin(settings);
    } catch (const ProtocolError &failure) {
        NoteReceiveFailure(session, "IMAP", failure);
        throw;
    }
    SeenList seen(SeenListPath(s));
    ReceivedStore store(s, session, seen, partners, signedIds);
    ImapFetch fetch(s, imap, store, seen);
    try {
        fetch.run();
        fetch.removeTaken();
    } catch (const ProtocolError &failure) {
        NoteReceiveFailure(session, "IMAP", failure);
        SaveAndLeave(fetch, imap, seen);
        throw;
    } catch (...) {
        SaveAndLeave(fetch, imap, seen);
        throw;
    }
    imap.logout();
}

} // namespace zorvik
