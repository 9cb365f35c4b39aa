#include "inbound/ReceiveSequence.h"

#include "core/BbsText.h"
#include "core/DurableBatch.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/FreeSpace.h"
#include "core/Log.h"
#include "core/WorkFolder.h"
#include "core/RunningSession.h"
#include "config/ImportSettings.h"
#include "config/ExtraSettings.h"
#include "config/ReportSettings.h"
#include "core/StationCore.h"
#include "core/TextFile.h"
#include "inbound/FetchBounds.h"
#include "inbound/ImapReceive.h"
#include "inbound/ReceiveStage.h"
#include "inbound/SeenList.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "inbound/SysopReport.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"
#include "platform/ReceivedMail.h"
#include "platform/SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace zorvik {

namespace {

constexpr int TitleLength = 60;

const QByteArray Separator(58, '-');

// A mail that cannot be stored for a reason of its own: a part that cannot be
// decoded or written under its name, a structure or a line past what a mail
// may hold. The station itself is fine; the mail is held.
class MailFault : public ZorvikError {
public:
    using ZorvikError::ZorvikError;
};

// The mail as GMime reads it; a file it cannot read is the mail's fault.
ReceivedMail ReadMail(const QString &path)
{
    try {
        return ReceivedMail::fromFile(path);
    } catch (const Failure &) {
        throw;
    } catch (const std::exception &error) {
        throw MailFault(QStringLiteral("the mail cannot be read: ") + QString::fromLocal8Bit(error.what()));
    }
}

// Both outputs of one message: its message file and its record for
// totalmes.mes, both held in memory until the message goes into the batch
// (the mail's text is in memory already).
class MessageWriter {
public:
    // A line for the message file only.
    void message(const QByteArray &line)
    {
        message_ += line;
        message_ += "\r\n";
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
    const QByteArray &messageText() const { return message_; }
    const QByteArray &totalRecord() const { return total_; }

private:
    QByteArray message_;
    QByteArray total_;
};

} // namespace

// What one run has found taken already: message numbers and, per
// attachment name, the prefixes below the next one to try.
struct RunNumbers {
    int message = 1;
    QHash<QString, int> prefix;
    // Names in atm given to attachments that wait in a batch (their files
    // are still under temporary names).
    QSet<QString> reserved;
};

namespace {

bool NameTaken(const QString &atm, const QString &name, const QSet<QString> &reserved)
{
    return reserved.contains(name) || FileReadable(atm + QStringLiteral("/") + name);
}

// Saves each named attachment of the message to a temporary in atm under a
// free name, as a member of the batch; the temporaries take their names
// when the batch is committed.
QList<QByteArray> SaveAttachments(StationCore &s, const ExtraSettings &extra, const ReceivedMail &mail,
                                  RunNumbers &numbers, DurableBatch &batch)
{
    QList<QByteArray> saved;
    const QString atm = s.inAppDir(QStringLiteral("atm"));
    for (int i = 0; i < mail.attachmentCount(); ++i) {
        const QString original = PlainAttachmentName(mail.attachmentName(i));
        const QString name = SafeFileName(original);
        if (name.isEmpty())
            continue;
        if (name != original)
            WriteLog(s, QStringLiteral("Attachment name \"%1\" is stored as \"%2\"").arg(EscapedName(original), name));
        QString target = name;
        if (NameTaken(atm, name, numbers.reserved)) {
            WriteLog(s, QStringLiteral("Duplicate attachment filename found. Renaming attachment..."));
            int &k = numbers.prefix[name];
            for (k = std::max(k, 1);; ++k) {
                target = QString::number(k) + name;
                if (!NameTaken(atm, target, numbers.reserved))
                    break;
            }
        }
        numbers.reserved.insert(target);
        const QString path = atm + QStringLiteral("/") + target;
        const QString temporary = TemporaryNameFor(path);
        QString error;
        if (!mail.saveAttachment(i, temporary, &error)) {
            ::unlink(QFile::encodeName(temporary).constData());
            throw MailFault(QStringLiteral("Cannot save the attachment %1: %2").arg(target, error));
        }
        batch.adopt(path, temporary);
        KeepReserve(atm, extra.reserveBytes());
        saved.append(target.toLatin1());
    }
    return saved;
}

// Appends the records of the messages to totalmes.mes, opened before the
// batch's files take their names (so the folder's sync covers a new
// totalmes.mes); synced by SyncRecords once they are in place.
void AppendRecords(QFile &out, const QByteArray &records)
{
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append) || out.write(records) != records.size() || !out.flush())
        ThrowFileError(QStringLiteral("Cannot write"), out);
    StartWriteBack(out.handle());
}

void SyncRecords(QFile &out)
{
    if (::fdatasync(out.handle()) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), out.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    out.close();
}

} // namespace

QString NextMessageFileName(const StationCore &s, int *from)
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

QByteArray DigestKey(const QByteArray &bytes)
{
    return "H " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// True when a line of the message's header is longer than the cap on one
// header line (it would reach the BBS's files and the logs).
bool HeaderLineTooLong(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray part = in.readLine(MaxLineBytes + 3);
        if (!part.endsWith('\n') && !in.atEnd())
            return true;
        if (part.trimmed().isEmpty())
            return false;
    }
    return false;
}

// The station can still write beside the mail that failed and keeps its
// free-space reserve: the failure was the mail's own (a name, a part, a
// write refused for that one file), not the station's.
bool StationWritable(StationCore &s, const ExtraSettings &extra)
{
    try {
        for (const char *folder : {"atm", "mes", "held"}) {
            const QString path = s.inAppDir(QString::fromLatin1(folder));
            QDir().mkpath(path);
            KeepReserve(path, extra.reserveBytes());
            DurableFile probe(path + QStringLiteral("/write-probe"));
            probe.open();
            probe.write("probe");
            probe.file().flush();
            if (probe.file().error() != QFileDevice::NoError)
                return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// One fetch of the mailbox by the download mode, with what the seen-list
// knows: a message delivered before is only deleted, one looked at before
// and found not ours (mode 2) is not asked for again. The server's listing
// is checked before it is believed; a message past its bounds is left on
// the server and the fetch goes on with the next over a new connection.
class Fetch {
public:
    Fetch(StationCore &s, const InboundSettings &settings, RunningSession &session, Pop3Client &pop, SeenList &seen,
          const PartnerList &partners, SignedIds &signedIds, std::function<void()> reconnect)
        : s_(s),
          settings_(settings),
          session_(session),
          pop_(pop),
          seen_(seen),
          store_(s, settings, session, seen, partners, signedIds, ReceivedStore::Durability::Batch),
          reconnect_(std::move(reconnect))
    {
    }
    ~Fetch() { QFile::remove(retrieved_); }

    void run()
    {
        PassesSkippingFailedMessages([this] { pass(); }, [this] { return current_ != 0; },
                                     [this](const ProtocolError &failure) {
                                         // What came before it is kept; its DELEs would go over a
                                         // connection out of step, so the new pass deletes those
                                         // messages as delivered.
                                         commitWaiting(false);
                                         skipMessage(failure);
                                     });
    }

    // A fetch that broke off: the messages written before are made durable
    // and, where the connection is still in step, deleted; a failure here
    // leaves them on the server (they come again) and the first one stands.
    void settle()
    {
        try {
            commitWaiting(pop_.connected() && current_ == 0);
        } catch (const std::exception &) {
        }
    }

private:
    // The messages kept since the last commit are made durable together;
    // only then are they deleted on the server.
    void commitWaiting(bool dele)
    {
        const QList<int> numbers = std::exchange(waitingDele_, {});
        try {
            store_.commit();
        } catch (...) {
            // Those before a rename that failed may be delivered all the same.
            try {
                if (dele)
                    deleteDelivered(numbers);
            } catch (const ProtocolError &) {
            }
            throw;
        }
        if (dele)
            deleteDelivered(numbers);
    }

    // Each of the messages that the seen-list knows as delivered (durable).
    void deleteDelivered(const QList<int> &numbers)
    {
        for (const int n : numbers) {
            if (seen_.state(keys_.at(n)) != SeenList::State::Delivered)
                continue;
            WriteLog(s_, QStringLiteral("Deleting message# %1 on server.").arg(n));
            pop_.dele(n);
        }
    }

    void pass()
    {
        current_ = 0;
        byUid_ = false;
        broken_ = false;
        hasTop_ = true;
        headers_.clear();
        count_ = pop_.stat();
        keys_.assign(count_ + 1, QByteArray());
        sizes_.assign(count_ + 1, -1);
        // The ids first. Where they name only messages that stay on the
        // server untouched, no size is needed and LIST is not asked for;
        // otherwise LIST is checked before any id is believed.
        const std::optional<QList<Pop3Uid>> uids = pop_.uidl(count_);
        const QString uidProblem = uids ? takeUids(*uids) : QString();
        if (!uids || !uidProblem.isEmpty() || untouched_ < count_)
            checkSizes(pop_.list(count_));
        if (uids && !broken_) {
            if (uidProblem.isEmpty())
                byUid_ = true;
            else
                broken(uidProblem);
        }
        if (byUid_) // The listing is complete: what is not in it has left the server.
            seen_.prune(std::exchange(listed_, {}), listedKnown_);
        for (int n = 1; n <= count_; ++n)
            message(n);
        commitWaiting(true);
        if (!byUid_ && !broken_)
            seen_.prune(QSet<QByteArray>(keys_.cbegin(), keys_.cend()));
        seen_.saveIfChanged();
    }

    // A listing that does not match STAT, with a repeated id or an id on a
    // message that is not there, is not believed: this session knows the
    // messages by what they hold.
    void broken(const QString &why)
    {
        if (!broken_)
            WriteLog(s_, QStringLiteral("The server's listing cannot be trusted (%1): this session knows the messages "
                                        "by Message-ID or digest and deletes only what it stored or recognised")
                             .arg(why));
        broken_ = true;
        byUid_ = false;
        std::fill(keys_.begin(), keys_.end(), QByteArray());
        listed_.clear();
    }

    void checkSizes(const QList<Pop3Size> &sizes)
    {
        std::vector<bool> seen(count_ + 1, false);
        for (const Pop3Size &size : sizes) {
            if (size.number < 1 || size.number > count_ || seen[size.number] || size.octets < 0) {
                std::fill(sizes_.begin(), sizes_.end(), -1);
                return broken(QStringLiteral("LIST names message %1, which STAT's %2 messages do not hold once")
                                  .arg(size.number)
                                  .arg(count_));
            }
            seen[size.number] = true;
            sizes_[size.number] = size.octets;
        }
        if (sizes.size() != count_) {
            std::fill(sizes_.begin(), sizes_.end(), -1);
            broken(QStringLiteral("LIST lists %1 messages, STAT %2").arg(sizes.size()).arg(count_));
        }
    }

    // The keys of a UIDL listing, with what the seen-list knows of them;
    // why the listing is not to be believed, empty when it is.
    QString takeUids(const QList<Pop3Uid> &uids)
    {
        // The keys of the listing, each once (a repeated id repeats its key),
        // and the empty one of the number that names no message.
        QSet<QByteArray> keys;
        keys.reserve(count_ + 1);
        keys.insert(QByteArray());
        // How many of them the seen-list holds, and how many of those stay
        // on the server untouched, counted while each is at hand.
        qsizetype known = seen_.state(QByteArray()) != SeenList::State::Unknown;
        untouched_ = 0;
        std::vector<bool> seen(count_ + 1, false);
        for (const Pop3Uid &uid : uids) {
            if (uid.number < 1 || uid.number > count_ || seen[uid.number])
                return QStringLiteral("UIDL names message %1, which STAT's %2 messages do not hold once")
                    .arg(uid.number)
                    .arg(count_);
            const QByteArray key = SeenList::UidKey(uid.uid);
            const qsizetype before = keys.size();
            if (!uid.uid.isEmpty())
                keys.insert(key);
            if (keys.size() == before)
                return QStringLiteral("UIDL gives message %1 the id \"%2\" of another")
                    .arg(uid.number)
                    .arg(QString::fromLatin1(uid.uid.left(70)));
            seen[uid.number] = true;
            const SeenList::State state = seen_.state(key);
            known += state != SeenList::State::Unknown;
            untouched_ += state == SeenList::State::NotOurs || state == SeenList::State::SetAside;
            keys_[uid.number] = key;
        }
        if (uids.size() != count_)
            return QStringLiteral("UIDL lists %1 messages, STAT %2").arg(uids.size()).arg(count_);
        listed_ = std::move(keys);
        listedKnown_ = known;
        return {};
    }

    // True when the key is known and the message needs nothing more.
    bool known(int n)
    {
        const QByteArray &key = keys_.at(n);
        if (key.isEmpty())
            return skippedNumbers_.contains(n);
        if (skippedKeys_.contains(key))
            return true;
        if (store_.holds(key)) { // the same message twice in this mailbox
            waitingDele_.append(n);
            return true;
        }
        switch (seen_.state(key)) {
        case SeenList::State::Delivered:
            WriteLog(s_, QStringLiteral("Message# %1 was delivered in an earlier session.").arg(n));
            WriteLog(s_, QStringLiteral("Deleting message# %1 on server.").arg(n));
            pop_.dele(n);
            return true;
        case SeenList::State::SetAside:
            if (!notedAside_.contains(key)) {
                WriteLog(
                    s_,
                    QStringLiteral("Message# %1 was set aside in an earlier session; it stays on the server.").arg(n));
                notedAside_.insert(key);
            }
            return true;
        case SeenList::State::NotOurs: return true;
        case SeenList::State::Unknown: break;
        }
        return false;
    }

    bool overMaximum(int n) const { return OverMaximum(settings_.extra, sizes_.at(n)); }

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
        const bool zorvikOnly = settings_.import.DownloadMode == DownloadChoice::ZorvikMail;
        for (int k = n + 1; k <= count_; ++k) {
            if (overMaximum(k) || skippedNumbers_.contains(k))
                return 0;
            const auto header = headers_.constFind(k);
            if (zorvikOnly && hasTop_ && header == headers_.cend())
                return 0;
            QByteArray key = keys_.at(k);
            if (key.isEmpty() && zorvikOnly && hasTop_)
                key = SeenList::KeyOfHeader(*header);
            if (skippedKeys_.contains(key))
                return 0;
            if (!key.isEmpty() && seen_.state(key) != SeenList::State::Unknown)
                continue; // deleted or passed over
            if (!zorvikOnly || !hasTop_ || ReceivedMail::subjectOfHeader(*header).contains(QStringLiteral("ZORVIK")))
                return k;
        }
        return 0;
    }

    // A key for a message that is known by no listing: its Message-ID, else
    // the digest of its header.
    static QByteArray KeyOfTop(const QByteArray &header)
    {
        const QByteArray byId = SeenList::KeyOfHeader(header);
        return byId.isEmpty() ? DigestKey(header) : byId;
    }

    void message(int n)
    {
        if (known(n))
            return;
        const bool zorvikOnly = settings_.import.DownloadMode == DownloadChoice::ZorvikMail;
        QByteArray top;
        const bool hasHeader = zorvikOnly && header(n, top);
        if (hasHeader) {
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
        if (overMaximum(n))
            return holdOverMaximum(n, hasHeader ? top : QByteArray());
        current_ = n;
        const MessageBounds bounds = BoundsOfMessage(settings_.extra, OpenWorkFolder(s_), sizes_.at(n));
        try {
            pop_.retrieve(n, retrieved_, nextRetrieved(n), bounds);
        } catch (...) {
            QFile::remove(retrieved_); // a part of a message is nothing to keep
            throw;
        }
        current_ = 0;
        if (keys_.at(n).isEmpty()) {
            keys_[n] = SeenList::KeyOfFile(retrieved_);
            if (known(n))
                return;
        }
        store(n);
    }

    // Larger than the maximum by what the server says: never fetched; its
    // header is kept in held/ and the message is skipped from now on.
    void holdOverMaximum(int n, QByteArray header)
    {
        if (header.isEmpty() && !pop_.top(n, header))
            header.clear();
        if (keys_.at(n).isEmpty()) {
            keys_[n] = KeyOfTop(header + QByteArray::number(sizes_.at(n)));
            if (known(n))
                return;
        }
        HoldOverMaximum(s_, settings_.extra, session_, seen_, keys_.at(n), header, sizes_.at(n),
                        QStringLiteral("Message# %1").arg(n), "POP3");
    }

    // Message n sent more than it announced, more than the maximum, took
    // longer than its deadline, or its connection broke: nothing of it is
    // kept, nothing deleted, the connection (out of step) is made anew and
    // the fetch goes on without it. A message past a bound of its own is set
    // aside in its third such session; a broken connection may be the
    // network's and counts for nothing.
    void skipMessage(const ProtocolError &failure)
    {
        const int n = std::exchange(current_, 0);
        QFile::remove(retrieved_);
        WriteLog(
            s_,
            QStringLiteral("Message# %1 could not be fetched: %2. It stays on the server.").arg(n).arg(failure.text()));
        session_.noteFailure(FailureKind::Temporary, QStringLiteral("POP3: ") + failure.text());
        pop_.abort();
        WriteLog(s_, QStringLiteral("Connecting again to go on with the messages behind it"));
        reconnect_();
        QByteArray key = keys_.at(n);
        QByteArray header;
        const bool hasHeader = pop_.top(n, header);
        if (key.isEmpty() && hasHeader)
            key = KeyOfTop(header);
        if (key.isEmpty()) {
            skippedNumbers_.insert(n);
            return;
        }
        skippedKeys_.insert(key);
        NoteFailedFetch(s_, session_, seen_, key, header, failure);
    }

    // The mail is kept for the BBS, or held; deleted on the server once that
    // is on disk: a held mail at once, a kept one with its batch.
    void store(int n)
    {
        switch (store_.take(retrieved_, keys_.at(n), OpenWorkFolder(s_))) {
        case ReceivedStore::Outcome::NotOurs: return;
        case ReceivedStore::Outcome::Held:
            WriteLog(s_, QStringLiteral("Deleting message# %1 on server.").arg(n));
            pop_.dele(n);
            return;
        case ReceivedStore::Outcome::Kept:
            waitingDele_.append(n);
            if (store_.full())
                commitWaiting(true);
            return;
        }
    }

    StationCore &s_;
    const InboundSettings settings_;
    RunningSession &session_;
    Pop3Client &pop_;
    SeenList &seen_;
    ReceivedStore store_;
    std::function<void()> reconnect_;
    const QString retrieved_ = WorkFile(s_, QStringLiteral("message.eml"));
    int count_ = 0;
    int current_ = 0; // the message being retrieved
    bool byUid_ = false;
    bool broken_ = false;
    bool hasTop_ = true;
    std::vector<QByteArray> keys_;
    QSet<QByteArray> listed_;   // the keys of a complete UIDL listing
    qsizetype listedKnown_ = 0; // how many of them the seen-list holds
    qsizetype untouched_ = 0;   // how many of them it keeps as not ours or set aside
    std::vector<qint64> sizes_;
    QHash<int, QByteArray> headers_;
    QSet<QByteArray> skippedKeys_; // past a bound in this session
    QSet<int> skippedNumbers_;     // the same, known by no key
    QSet<QByteArray> notedAside_;
    QList<int> waitingDele_; // kept, deleted once their batch is durable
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

} // namespace

Pop3Settings Pop3SettingsOf(const MainSettings &main, const QString &stationDir)
{
    return ReceiveLoginOf<Pop3Settings>(main, QStringLiteral("POP"), stationDir);
}

ReceivedStore::ReceivedStore(StationCore &s, const InboundSettings &settings, RunningSession &session, SeenList &seen,
                             const PartnerList &partners, SignedIds &signedIds, Durability durability)
    : s_(s),
      settings_(settings),
      session_(session),
      seen_(seen),
      partners_(partners),
      signedIds_(signedIds),
      durability_(durability),
      numbers_(std::make_unique<RunNumbers>()),
      batch_(std::make_unique<DurableBatch>())
{
}

ReceivedStore::~ReceivedStore() = default;

bool ReceivedStore::holds(const QByteArray &key) const
{
    return std::any_of(waiting_.cbegin(), waiting_.cend(),
                       [&key](const SeenList::Pending &pending) { return pending.key == key; });
}

bool ReceivedStore::full() const
{
    return batch_->full();
}

void ReceivedStore::keep(const ReceivedMail &mail, const QByteArray &key)
{
    const QString from = mail.from();
    const QString subject = mail.subject();
    WriteLog(s_, QStringLiteral("Message from: ") + from);
    WriteLog(s_, QStringLiteral("Subject: ") + subject);
    WriteLog(s_, QStringLiteral("Saving Message to file."));
    MessageWriter out;
    const QByteArray fromLine = "Message from: " + from.toLatin1();
    const QByteArray subjectLine = "Subject: " + subject.toLatin1();

    out.message(fromLine);
    out.message(subjectLine);
    out.message(Separator);
    out.message({});
    out.record(SysopMessageLine(settings_.report).toLatin1(), false);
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
    // What this message adds to the batch goes again if it cannot be kept.
    const qsizetype mark = batch_->size();
    SeenList::Pending pending{key, 0, {}};
    try {
        const QString atm = s_.inAppDir(QStringLiteral("atm/"));
        for (const QByteArray &name : SaveAttachments(s_, settings_.extra, mail, *numbers_, *batch_)) {
            out.both(name);
            pending.files.append(atm + QString::fromLatin1(name));
        }
        out.both(Separator);
        out.both(" H E A D E R ");
        out.both(Separator);
        for (const QByteArray &line : mail.headerLines())
            out.both(line);
        out.both({});
        out.record({}, false);
        out.record("/EX", false);
        // The number is taken once the message is written: a mail that fails
        // leaves no gap.
        const QString messagePath = s_.inAppDir(QStringLiteral("mes/") + NextMessageFileName(s_, &numbers_->message));
        ++numbers_->message;
        batch_->add(messagePath);
        batch_->write(out.messageText());
        batch_->finish();
        pending.files.append(messagePath);
    } catch (...) {
        batch_->dropAfter(mark);
        throw;
    }
    pending.totalSize = out.totalRecord().size();
    waiting_.append(pending);
    records_ += out.totalRecord();
}

void ReceivedStore::dropWaiting()
{
    batch_->dropAfter(0);
    session_.SessionReceived -= int(waiting_.size());
    waiting_.clear();
    records_.clear();
    signed_.clear();
    numbers_->reserved.clear();
    signedIds_.dropWaiting();
}

// Pending records first: a kill at any later point leaves the files of
// the batch named in the seen-list, and the next session removes them and
// cuts totalmes.mes back, while the messages are still on the server.
void ReceivedStore::commit()
{
    if (waiting_.isEmpty())
        return;
    const QString total = s_.inAppDir(QStringLiteral("mes/totalmes.mes"));
    QList<SeenList::Pending> pending = waiting_;
    QList<QByteArray> keys;
    qint64 at = QFileInfo(total).size();
    for (SeenList::Pending &message : pending) {
        const qint64 length = std::exchange(message.totalSize, at);
        at += length;
        keys.append(message.key);
    }
    QFile records(total);
    try {
        seen_.begin(pending);
        AppendRecords(records, records_);
        batch_->commit();
        SyncRecords(records);
    } catch (...) {
        keepPlaced(records);
        dropWaiting();
        try {
            seen_.rollBack(s_);
        } catch (const Failure &) {
            // The pending records stay: the next session removes what they name.
        }
        throw;
    }
    const QList<QByteArray> ids = signed_;
    waiting_.clear();
    records_.clear();
    signed_.clear();
    numbers_->reserved.clear();
    seen_.delivered(keys);
    signedIds_.record(ids);
}

bool ReceivedStore::keepPlaced(QFile &records)
{
    qsizetype placed = batch_->placed();
    qsizetype whole = 0;
    QStringList folders;
    for (const SeenList::Pending &message : std::as_const(waiting_)) {
        if (message.files.size() > placed)
            break;
        placed -= message.files.size();
        ++whole;
        for (const QString &file : message.files)
            if (!folders.contains(QFileInfo(file).path()))
                folders.append(QFileInfo(file).path());
    }
    if (whole == 0 || !records.isOpen())
        return false;
    try {
        for (const QString &folder : std::as_const(folders))
            SyncDirectory(folder);
        // The records after theirs go with the rollback.
        SyncRecords(records);
        QList<QByteArray> keys;
        for (qsizetype i = 0; i < whole; ++i)
            keys.append(waiting_.at(i).key);
        seen_.delivered(keys);
    } catch (const Failure &) {
        return false;
    }
    try {
        signedIds_.record(signed_.mid(0, whole));
    } catch (const Failure &) {
    }
    // Their files have their names: dropping the batch removes only the
    // temporaries of the rest.
    waiting_.remove(0, whole);
    signed_.remove(0, whole);
    records_.clear();
    return true;
}

// The mail is kept for the BBS, or held; one that cannot be stored for a
// reason of its own is held whole.
ReceivedStore::Outcome ReceivedStore::take(const QString &file, const QByteArray &key, const QString &workDir)
{
    QString fault;
    try {
        if (HeaderLineTooLong(file))
            throw MailFault(QStringLiteral("a header line longer than %1 bytes").arg(MaxLineBytes));
        const ReceivedMail mail = ReadMail(file);
        const bool take = settings_.import.DownloadMode == DownloadChoice::AllMail ||
                          (settings_.import.DownloadMode == DownloadChoice::ZorvikMail &&
                           mail.subject().contains(QStringLiteral("ZORVIK")));
        if (!take) {
            if (settings_.import.DownloadMode == DownloadChoice::ZorvikMail)
                seen_.markNotOurs(key);
            return Outcome::NotOurs;
        }
        const SenderVerdict verdict = CheckSender(partners_, signedIds_, mail, workDir);
        if (verdict.accepted()) {
            keep(mail, key);
            signedIds_.hold(verdict.signedId);
            signed_.append(verdict.signedId);
            ++session_.SessionReceived;
            if (durability_ == Durability::EachMessage)
                commit();
            return Outcome::Kept;
        }
        HoldMail(s_, settings_.extra, session_, file, mail, verdict.reason);
        seen_.delivered(key);
        ++session_.SessionHeld;
        return Outcome::Held;
    } catch (const MailFault &error) {
        // Where the station cannot write, the fault is the station's.
        if (!StationWritable(s_, settings_.extra))
            throw ZorvikError(error.text());
        fault = error.text();
    }
    const QString reason = QStringLiteral("cannot be stored: ") + fault;
    HoldWholeMail(s_, settings_.extra, session_, file, reason);
    seen_.delivered(key);
    ++session_.SessionHeld;
    session_.noteFailure(FailureKind::Permanent, QStringLiteral("held mail: ") + fault);
    return Outcome::Held;
}

void ReceiveSequence(StationCore &s, const InboundSettings &settings, RunningSession &session)
{
    if (settings.import.DownloadMode == DownloadChoice::Nothing)
        return;
    WriteLog(s, QStringLiteral("** STARTING EMAIL RECEIVE SEQUENSE **"));
    if (settings.import.ImportProtocol == MailProtocol::Imap) {
        ImapReceiveSequence(s, settings, session);
        return;
    }
    ReceiveStage<Pop3Client, Pop3Settings> stage(s, session, "POP3", Pop3SettingsOf(settings.main, s.AppDir));
    Pop3Client &pop = stage.client();
    SeenList &seen = stage.seen();
    Fetch fetch(s, settings, session, pop, seen, stage.partners(), stage.signedIds(), [&stage] { stage.reconnect(); });
    stage.fetch([&fetch] { fetch.run(); },
                [&] {
                    fetch.settle();
                    SaveAndQuit(pop, seen);
                });
    if (pop.connected())
        pop.quit();
}

} // namespace zorvik
