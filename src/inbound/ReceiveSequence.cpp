#include "inbound/ReceiveSequence.h"

#include "core/BbsText.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "inbound/SysopReport.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"
#include "platform/ReceivedMail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace zorvik {

namespace {

constexpr int DownloadNone = 0;
constexpr int DownloadAll = 1;
constexpr int DownloadZorvik = 2;
constexpr int TitleLength = 60;

const QByteArray Separator(58, '-');

class StatusToPanel : public Pop3Events {
public:
    explicit StatusToPanel(Station &s) : s_(s) {}
    void pop3Status(const QString &text) override
    {
        s_.view.setStatusPanel(1, text);
        s_.view.processEvents();
    }

private:
    Station &s_;
};

// Both outputs of one message: its message file (written to a temporary)
// and its record for totalmes.mes (held until the message is committed).
class MessageWriter {
public:
    explicit MessageWriter(const QString &messagePath) : message_(messagePath) { message_.open(); }
    // A line for the message file only.
    void message(const QByteArray &line)
    {
        message_.write(line);
        message_.write("\r\n", 2);
    }
    // A line for the record in totalmes.mes. Outside text cannot end the BBS
    // message early or start another: line breaks and the end-of-file code
    // inside it become blanks, and a line that the BBS would take for its
    // end gets a blank in front.
    void record(const QByteArray &line, bool fromMail = true)
    {
        QByteArray text = line;
        if (fromMail) {
            for (char &c : text)
                if (c == '\r' || c == '\n' || c == '\x1a')
                    c = ' ';
        }
        total_ += fromMail && EndsBbsMessage(text) ? ' ' + text : text;
        total_ += "\r\n";
    }
    void both(const QByteArray &line)
    {
        message(line);
        record(line);
    }
    DurableFile &messageFile() { return message_; }
    const QByteArray &totalRecord() const { return total_; }

private:
    DurableFile message_;
    QByteArray total_;
};

// What one run has found taken already: message numbers and, per
// attachment name, the prefixes below the next one to try.
struct RunNumbers {
    int message = 1;
    QHash<QString, int> prefix;
};

bool NameTaken(const QString &atm, const QString &name, const QStringList &reserved)
{
    return reserved.contains(name) || FileReadable(atm + QStringLiteral("/") + name);
}

// Saves each named attachment of the message to a temporary in atm under a
// free name; the temporaries take their names when the message is committed.
QList<QByteArray> SaveAttachments(Station &s, const ReceivedMail &mail, RunNumbers &numbers,
                                  std::vector<std::unique_ptr<DurableFile>> &files)
{
    QList<QByteArray> saved;
    QStringList reserved;
    const QString atm = s.inAppDir(QStringLiteral("atm"));
    for (int i = 0; i < mail.attachmentCount(); ++i) {
        const QString name = PlainAttachmentName(mail.attachmentName(i));
        if (name.isEmpty())
            continue;
        QString target = name;
        if (NameTaken(atm, name, reserved)) {
            WriteLog(s, QStringLiteral("Duplicate attachment filename found. Renaming attachment..."));
            int &k = numbers.prefix[name];
            for (k = std::max(k, 1);; ++k) {
                target = QString::number(k) + name;
                if (!NameTaken(atm, target, reserved))
                    break;
            }
        }
        reserved.append(target);
        files.push_back(std::make_unique<DurableFile>(atm + QStringLiteral("/") + target));
        QString error;
        if (!mail.saveAttachment(i, files.back()->temporaryPath(), &error))
            throw ZorvikError(QStringLiteral("Cannot save the attachment %1: %2").arg(target, error));
        saved.append(target.toLatin1());
    }
    return saved;
}

// Appends the message's record to totalmes.mes and flushes it to disk.
void AppendRecord(const QString &total, const QByteArray &record)
{
    QFile out(total);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append) || out.write(record) != record.size() || !out.flush())
        ThrowFileError(QStringLiteral("Cannot write"), out);
    out.close();
    SyncFile(total);
}

void KeepMessage(Station &s, const ReceivedMail &mail, const QString &from, const QString &subject, RunNumbers &numbers,
                 SeenList &seen, const QByteArray &key)
{
    WriteLog(s, QStringLiteral("Message from: ") + from);
    WriteLog(s, QStringLiteral("Subject: ") + subject);
    WriteLog(s, QStringLiteral("Saving Message to file."));
    MessageWriter out(s.inAppDir(QStringLiteral("mes/") + NextMessageFileName(s, &numbers.message)));
    const QByteArray fromLine = "Message from: " + from.toLatin1();
    const QByteArray subjectLine = "Subject: " + subject.toLatin1();

    out.message(fromLine);
    out.message(subjectLine);
    out.message(Separator);
    out.message({});
    out.record(SysopMessageLine(s).toLatin1(), false);
    out.record(subject.left(TitleLength).toLatin1());
    out.record({});
    out.record(fromLine);
    out.record(subjectLine);
    out.record(Separator);
    out.record({});
    const QList<QString> text = mail.textLines();
    for (const QString &line : text)
        out.both(line.toLatin1());
    out.both({});
    out.both(Separator);
    out.both(" A T T A C H M E N T S ");
    out.both(Separator);
    std::vector<std::unique_ptr<DurableFile>> attachments;
    for (const QByteArray &name : SaveAttachments(s, mail, numbers, attachments))
        out.both(name);
    out.both(Separator);
    out.both(" H E A D E R ");
    out.both(Separator);
    for (const QByteArray &line : mail.headerLines())
        out.both(line);
    out.both({});
    out.record({}, false);
    out.record("/EX", false);

    // Everything is written; now the names, under the seen-list's pending
    // record, so a kill in between leaves nothing half delivered.
    const QString total = s.inAppDir(QStringLiteral("mes/totalmes.mes"));
    QStringList names;
    for (const auto &file : attachments)
        names.append(file->target());
    names.append(out.messageFile().target());
    seen.begin(key, QFileInfo::exists(total) ? QFileInfo(total).size() : 0, names);
    try {
        for (const auto &file : attachments)
            file->commit();
        out.messageFile().commit();
        AppendRecord(total, out.totalRecord());
    } catch (...) {
        seen.rollBack(s);
        throw;
    }
    seen.delivered(key);
}

} // namespace

QString NextMessageFileName(const Station &s, int *from)
{
    for (int k = from ? *from : 1;; ++k) {
        const QString name = QStringLiteral("mes%1.txt").arg(k, 5, 10, QLatin1Char('0'));
        if (!FileReadable(s.inAppDir(QStringLiteral("mes/") + name))) {
            if (from)
                *from = k;
            return name;
        }
    }
}

QString PlainAttachmentName(const QString &name)
{
    qsizetype cut = -1;
    for (const QChar separator : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, name.lastIndexOf(separator));
    const QString plain = name.mid(cut + 1);
    for (const QChar c : plain)
        if (c != QLatin1Char('.'))
            return plain;
    return {};
}

namespace {

// One fetch of the mailbox by the download mode, with what the seen-list
// knows: a message delivered before is only deleted, one looked at before
// and found not ours (mode 2) is not asked for again.
class Fetch {
public:
    Fetch(Station &s, RunningSession &session, Pop3Client &pop, SeenList &seen, const PartnerList &partners,
          SignedIds &signedIds)
        : s_(s), session_(session), pop_(pop), seen_(seen), partners_(partners), signedIds_(signedIds)
    {
    }

    void run()
    {
        count_ = pop_.stat();
        keys_.resize(count_ + 1);
        if (const std::optional<QList<Pop3Uid>> uids = pop_.uidl()) {
            byUid_ = true;
            for (const Pop3Uid &uid : *uids)
                if (uid.number >= 1 && uid.number <= count_)
                    keys_[uid.number] = SeenList::UidKey(uid.uid);
            // The listing is complete: what is not in it has left the server.
            seen_.prune(QSet<QByteArray>(keys_.cbegin(), keys_.cend()));
        }
        for (int n = 1; n <= count_; ++n)
            message(n);
        if (!byUid_)
            seen_.prune(QSet<QByteArray>(keys_.cbegin(), keys_.cend()));
        seen_.saveIfChanged();
    }

private:
    // True when the key is known and the message needs nothing more.
    bool known(int n)
    {
        const QByteArray &key = keys_.at(n);
        if (key.isEmpty())
            return false;
        switch (seen_.state(key)) {
        case SeenList::State::Delivered:
            WriteLog(s_, QStringLiteral("Message# %1 was delivered in an earlier session.").arg(n));
            WriteLog(s_, QStringLiteral("Deleting message# %1 on server.").arg(n));
            pop_.dele(n);
            return true;
        case SeenList::State::NotOurs: return true;
        case SeenList::State::Unknown: break;
        }
        return false;
    }

    // Mode 2: the header of message n from batched TOPs over the messages
    // still unknown; false when the server has no TOP.
    bool header(int n, QByteArray &header)
    {
        if (!hasTop_)
            return false;
        if (!headers_.contains(n)) {
            constexpr int HeaderBatch = 64;
            int last = n;
            while (last < count_ && last - n + 1 < HeaderBatch &&
                   (keys_.at(last + 1).isEmpty() || seen_.state(keys_.at(last + 1)) == SeenList::State::Unknown))
                ++last;
            const QList<QByteArray> got = pop_.topRange(n, last);
            if (got.isEmpty()) {
                hasTop_ = false;
                return false;
            }
            for (int k = n; k <= last; ++k)
                headers_.insert(k, got.at(k - n));
        }
        header = headers_.take(n);
        return true;
    }

    // The message after n that will be retrieved for certain, with nothing
    // asked of the server before it: its RETR can go out while n is read.
    // 0 when that is not known yet (mode 2 before its header has come).
    int nextRetrieved(int n) const
    {
        const bool zorvikOnly = s_.DownloadMode == DownloadZorvik;
        for (int k = n + 1; k <= count_; ++k) {
            const auto header = headers_.constFind(k);
            if (zorvikOnly && hasTop_ && header == headers_.cend())
                return 0;
            QByteArray key = keys_.at(k);
            if (key.isEmpty() && zorvikOnly && hasTop_)
                key = SeenList::KeyOfHeader(*header);
            if (!key.isEmpty() && seen_.state(key) != SeenList::State::Unknown)
                continue; // deleted or passed over
            if (!zorvikOnly || !hasTop_ || ReceivedMail::subjectOfHeader(*header).contains(QStringLiteral("ZORVIK")))
                return k;
        }
        return 0;
    }

    void message(int n)
    {
        if (known(n))
            return;
        const bool zorvikOnly = s_.DownloadMode == DownloadZorvik;
        QByteArray top;
        if (zorvikOnly && header(n, top)) {
            if (keys_.at(n).isEmpty()) {
                keys_[n] = SeenList::KeyOfHeader(top);
                if (known(n))
                    return;
            }
            if (!ReceivedMail::subjectOfHeader(top).contains(QStringLiteral("ZORVIK"))) {
                seen_.markNotOurs(keys_.at(n));
                return;
            }
        }
        pop_.retrieve(n, retrieved_, nextRetrieved(n));
        if (keys_.at(n).isEmpty()) {
            keys_[n] = SeenList::KeyOfFile(retrieved_);
            if (known(n))
                return;
        }
        const ReceivedMail mail = ReceivedMail::fromFile(retrieved_);
        const bool take =
            s_.DownloadMode == DownloadAll || (zorvikOnly && mail.subject().contains(QStringLiteral("ZORVIK")));
        if (!take) {
            if (zorvikOnly)
                seen_.markNotOurs(keys_.at(n));
            return;
        }
        const SenderVerdict verdict = CheckSender(partners_, signedIds_, mail, work_.path());
        if (verdict.accepted()) {
            KeepMessage(s_, mail, mail.from(), mail.subject(), numbers_, seen_, keys_.at(n));
            signedIds_.record(verdict.signedId);
            ++session_.SessionReceived;
        } else {
            HoldMail(s_, session_, retrieved_, mail, verdict.reason);
            seen_.delivered(keys_.at(n));
        }
        WriteLog(s_, QStringLiteral("Deleting message# %1 on server.").arg(n));
        pop_.dele(n);
    }

    Station &s_;
    RunningSession &session_;
    Pop3Client &pop_;
    SeenList &seen_;
    const PartnerList &partners_;
    SignedIds &signedIds_;
    QTemporaryDir work_;
    const QString retrieved_ = work_.filePath(QStringLiteral("message.eml"));
    int count_ = 0;
    bool byUid_ = false;
    bool hasTop_ = true;
    std::vector<QByteArray> keys_;
    QHash<int, QByteArray> headers_;
    RunNumbers numbers_;
};

// A stage that broke off: what was looked at is remembered; QUIT removes the
// messages already saved, the one in hand stays.
void SaveAndQuit(Pop3Client &pop, SeenList &seen)
{
    try {
        seen.saveIfChanged();
    } catch (const Failure &) {
    }
    if (pop.connected()) {
        try {
            pop.quit();
        } catch (const ProtocolError &) {
        }
    }
}

// The session's history names the server that failed.
void NotePopFailure(RunningSession &session, const ProtocolError &failure)
{
    session.noteFailure(failure.kind(), QStringLiteral("POP3: ") + failure.text());
}

} // namespace

Pop3Settings Pop3SettingsOf(const MainSettings &main, const QString &stationDir)
{
    Pop3Settings settings;
    static_cast<ServerLogin &>(settings) =
        ServerLoginOf(main, main.PopHost, main.PopPort, QStringLiteral("POP"), stationDir);
    return settings;
}

void ReceiveSequence(Station &s, RunningSession &session)
{
    if (s.DownloadMode == DownloadNone)
        return;
    WriteLog(s, QStringLiteral("** STARTING EMAIL RECEIVE SEQUENSE **"));
    const Pop3Settings settings = Pop3SettingsOf(s, s.AppDir);
    // Read before connecting: a list that cannot be used stops the stage.
    const PartnerList partners = ReadPartners(s.AppDir);
    SignedIds signedIds(s.AppDir);
    StatusToPanel events(s);
    const std::unique_ptr<Pop3Client> client = s.connections->pop3Client(events);
    Pop3Client &pop = *client;
    try {
        pop.connectAndLogin(settings);
    } catch (const ProtocolError &failure) {
        NotePopFailure(session, failure);
        throw;
    }
    SeenList seen(SeenListPath(s));
    try {
        Fetch(s, session, pop, seen, partners, signedIds).run();
    } catch (const ProtocolError &failure) {
        NotePopFailure(session, failure);
        SaveAndQuit(pop, seen);
        throw;
    } catch (...) {
        SaveAndQuit(pop, seen);
        throw;
    }
    if (pop.connected())
        pop.quit();
}

} // namespace zorvik
