#include "inbound/ImapReceive.h"

#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "core/StationCore.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/WorkFolder.h"
#include "inbound/FetchBounds.h"
#include "inbound/InboundSettings.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/ReceiveStage.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "platform/ProtocolError.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace zorvik {

namespace {

// One fetch of the folder by the download mode. A message past its bounds
// is left on the server and the fetch goes on with the next over a new
// connection, as the POP3 receive does.
class ImapFetch {
public:
    ImapFetch(StationCore &s, const InboundSettings &settings, RunningSession &session, ImapClient &imap,
              ReceivedStore &store, SeenList &seen, std::function<void()> reconnect)
        : s_(s),
          settings_(settings),
          session_(session),
          imap_(imap),
          store_(store),
          seen_(seen),
          reconnect_(std::move(reconnect))
    {
    }
    ~ImapFetch() { QFile::remove(fetched_); }

    void run()
    {
        PassesSkippingFailedMessages([this] { pass(); }, [this] { return current_ != 0; },
                                     [this](const ProtocolError &failure) { skipMessage(failure); });
    }

    // Everything taken leaves the folder: moved into the folder that keeps a
    // copy, or marked deleted and expunged.
    void removeTaken()
    {
        if (taken_.isEmpty())
            return;
        const QList<quint32> uids = std::exchange(taken_, {});
        const QString keep = settings_.import.ImportKeepFolder.trimmed();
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
    void open()
    {
        const QString folder = ImportFolderOf(settings_.import);
        const ImapFolder opened = imap_.select(folder);
        // UIDs of another UIDVALIDITY name other messages: nothing taken under
        // the old one is removed (the next session looks at them anew).
        if (validity_ != 0 && opened.uidValidity != validity_)
            taken_.clear();
        validity_ = opened.uidValidity;
        exists_ = opened.exists;
    }

    void pass()
    {
        current_ = 0;
        open();
        WriteLog(s_, QStringLiteral("Folder %1 holds %2 messages.").arg(ImportFolderOf(settings_.import)).arg(exists_));
        const QList<quint32> uids = exists_ > 0 ? imap_.uidSearch("ALL") : QList<quint32>();
        // The listing is complete: what is not in it has left the folder. A
        // changed UIDVALIDITY leaves none of the old keys.
        QSet<QByteArray> onServer;
        for (const quint32 uid : uids)
            onServer.insert(ImapClient::key(validity_, uid));
        seen_.prune(onServer);
        // Mode 2 asks the server which subjects name ZORVIK; the message
        // itself is looked at again once fetched.
        QSet<quint32> named;
        if (settings_.import.DownloadMode == DownloadChoice::ZorvikMail && !uids.isEmpty())
            for (const quint32 uid : imap_.uidSearch("SUBJECT \"ZORVIK\""))
                named.insert(uid);
        const auto wanted = [&](quint32 uid) {
            return !skipped_.contains(uid) &&
                   (settings_.import.DownloadMode != DownloadChoice::ZorvikMail || named.contains(uid));
        };
        // The server's sizes of what is to be fetched, before any of it is.
        QList<quint32> fetching;
        for (const quint32 uid : uids)
            if (wanted(uid) && seen_.state(ImapClient::key(validity_, uid)) == SeenList::State::Unknown)
                fetching.append(uid);
        sizes_ = imap_.sizes(fetching);
        for (const quint32 uid : uids)
            if (!skipped_.contains(uid))
                message(uid, wanted(uid));
        seen_.saveIfChanged();
    }

    void message(quint32 uid, bool named)
    {
        const QByteArray key = ImapClient::key(validity_, uid);
        switch (seen_.state(key)) {
        case SeenList::State::Delivered:
            WriteLog(s_, QStringLiteral("Message UID %1 was delivered in an earlier session.").arg(uid));
            taken_.append(uid);
            return;
        case SeenList::State::SetAside:
            if (!notedAside_.contains(uid))
                WriteLog(s_,
                         QStringLiteral("Message UID %1 was set aside in an earlier session; it stays on the server.")
                             .arg(uid));
            notedAside_.insert(uid);
            return;
        case SeenList::State::NotOurs: return;
        case SeenList::State::Unknown: break;
        }
        if (!named) {
            seen_.markNotOurs(key);
            return;
        }
        const qint64 listed = sizes_.value(uid, -1);
        if (OverMaximum(settings_.extra, listed))
            return HoldOverMaximum(s_, settings_.extra, session_, seen_, key, imap_.header(uid), listed,
                                   QStringLiteral("Message UID %1").arg(uid), "IMAP");
        current_ = uid;
        bool fetched = false;
        try {
            fetched = imap_.fetch(uid, fetched_, BoundsOfMessage(settings_.extra, OpenWorkFolder(s_), listed));
        } catch (...) {
            QFile::remove(fetched_); // a part of a message is nothing to keep
            throw;
        }
        current_ = 0;
        if (!fetched)
            return; // gone since the search
        if (store_.take(fetched_, key, OpenWorkFolder(s_)) != ReceivedStore::Outcome::NotOurs)
            taken_.append(uid);
    }

    // The message sent more than its bounds allow, took longer than its
    // deadline, or its connection broke: nothing of it is kept, nothing
    // removed, the connection (out of step) is made anew and the fetch goes
    // on without it. Past a bound of its own in a third session, it is set aside.
    void skipMessage(const ProtocolError &failure)
    {
        const quint32 uid = std::exchange(current_, 0);
        QFile::remove(fetched_);
        WriteLog(s_, QStringLiteral("Message UID %1 could not be fetched: %2. It stays on the server.")
                         .arg(uid)
                         .arg(failure.text()));
        session_.noteFailure(FailureKind::Temporary, QStringLiteral("IMAP: ") + failure.text());
        imap_.abort();
        WriteLog(s_, QStringLiteral("Connecting again to go on with the messages behind it"));
        reconnect_();
        open();
        skipped_.insert(uid);
        if (failure.pastBound())
            NoteFailedFetch(s_, session_, seen_, ImapClient::key(validity_, uid), imap_.header(uid), failure);
    }

    StationCore &s_;
    const InboundSettings settings_;
    RunningSession &session_;
    ImapClient &imap_;
    ReceivedStore &store_;
    SeenList &seen_;
    std::function<void()> reconnect_;
    const QString fetched_ = WorkFile(s_, QStringLiteral("message.eml"));
    quint32 validity_ = 0;
    quint32 exists_ = 0;
    quint32 current_ = 0; // the message being fetched
    QHash<quint32, qint64> sizes_;
    QList<quint32> taken_;
    QSet<quint32> skipped_; // past a bound in this session
    QSet<quint32> notedAside_;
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
    return ReceiveLoginOf<ImapSettings>(main, QStringLiteral("IMAP"), stationDir);
}

QString ImportFolderOf(const ImportSettings &import)
{
    const QString folder = import.ImportFolder.trimmed();
    return folder.isEmpty() ? QStringLiteral("INBOX") : folder;
}

void ImapReceiveSequence(StationCore &s, const InboundSettings &settings, RunningSession &session)
{
    ReceiveStage<ImapClient, ImapSettings> stage(s, session, "IMAP", ImapSettingsOf(settings.main, s.AppDir));
    ImapClient &imap = stage.client();
    SeenList &seen = stage.seen();
    ReceivedStore store(s, settings, session, seen, stage.partners(), stage.signedIds());
    ImapFetch fetch(s, settings, session, imap, store, seen, [&stage] { stage.reconnect(); });
    stage.fetch(
        [&fetch] {
            fetch.run();
            fetch.removeTaken();
        },
        [&] { SaveAndLeave(fetch, imap, seen); });
    imap.logout();
}

} // namespace zorvik
