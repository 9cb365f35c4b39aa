#include "outbound/SendSequences.h"

#include "config/GroupFiles.h"
#include "config/Backup.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/FreeSpace.h"
#include "core/Log.h"
#include "core/WorkFolder.h"
#include "core/RunningSession.h"
#include "core/SessionStop.h"
#include "core/NameCase.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "core/StationCore.h"
#include "core/TextFile.h"
#include "outbound/BundleSigning.h"
#include "outbound/OutboundSettings.h"
#include "outbound/SendConnection.h"
#include "outbound/SendJournal.h"
#include "outbound/SendSequencesQueue.h"
#include "outbound/ZipPackaging.h"
#include "platform/MimeMessage.h"
#include "platform/ProtocolError.h"
#include "platform/SmtpClient.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace zorvik {

namespace {

const QString Mailer = QStringLiteral("ZORVIK - BUILD #297 - By the ZORVIK developers");
const QByteArray Banner = "ZORVIK  Build #297 - FBB Forward via Email - by the ZORVIK developers";
const QByteArray QuestionsLine = "Questions and suggestions: ask the sysop of the sending station.";
const QByteArray UpdatesLine = "Updates: see the ZORVIK project's README.";

// Messages sent without waiting for the replies, where the server takes
// BDAT chunks: at most this many, or this many bytes of message files, at once.
constexpr qsizetype WindowMessages = 100;
constexpr qint64 WindowBytes = 16LL * 1024 * 1024;

// A message built and waiting for its window to go.
struct Pending {
    QString archive;  // the archive it carries, in the station directory
    QString sendFile; // the export file or part it stands for
    QString file;     // the message file
    QStringList recipients;
    QByteArray digest;
    QStringList refusedRecipients;
};

// One run of a send sequence over the session's connection.
class SendRun {
public:
    SendRun(StationCore &station, const OutboundSettings &settings, RunningSession &session, SendConnection &connection,
            bool multipart)
        : station_(station),
          main_(settings.main),
          exports_(settings.exports),
          extra_(settings.extra),
          session_(session),
          connection_(connection),
          multipart_(multipart)
    {
    }

    void run();

private:
    void status(const QString &text)
    {
        station_.view.setStatusPanel(1, text);
        station_.view.processEvents();
    }
    // The connection, opened when the first message goes.
    SmtpClient &client() { return connection_.open(settings_); }
    void sendRows();
    bool destinationUsable(int index, const ExportRow &row, const QString &waiting);
    // Sends one queued archive; false when the server refused it for good.
    bool sendQueued(const ExportRow &row, const QString &archive);
    void sendMessage(const ExportRow &row, const QString &archiveName);
    // Where the server takes BDAT chunks: builds the message and puts it in
    // the window, which goes when it is full.
    void queue(const ExportRow &row, const QString &archive);
    void sendWindow();
    void told(Pending &message, const SmtpOutcome &outcome, std::optional<ProtocolError> *stop);
    void finishWindow(const QList<Pending> &window, const QList<qsizetype> &accepted);
    // The message of an archive in the work folder; the digest of what it carries.
    QString buildMessage(const ExportRow &row, const QString &archiveName, const QString &file, QStringList *recipients,
                         QByteArray *digest);
    QList<QByteArray> body();
    // The server took the message (the description's handler name): it is
    // logged as delivered, backed up and removed from the queue.
    void NMSMTP1Success(const QByteArray &digest);
    QString carriedFile() const;

    StationCore &station_;
    const MainSettings &main_;
    const ExportSettings &exports_;
    const ExtraSettings &extra_;
    RunningSession &session_;
    SendConnection &connection_;
    const bool multipart_;
    SmtpSettings settings_;
    QString sendFile_;                  // the export file or part in hand
    std::optional<StationKeyPair> key_; // a station with a key signs what it sends
    QStringList refused_;               // archives refused for good in this run
    QStringList refusedRecipients_;     // of the message in hand
    QList<Pending> window_;
    qint64 windowBytes_ = 0;
    int built_ = 0;         // messages built in this run (their files' numbers)
    QStringList heldFiles_; // multipart export files a refused part holds
};

} // namespace

SmtpSettings SmtpSettingsOf(const MainSettings &main, const QString &stationDir)
{
    SmtpSettings settings;
    static_cast<ServerLogin &>(settings) =
        ServerLoginOf(main, main.SmtpHost, main.SmtpPort, QStringLiteral("SMTP"), stationDir);
    settings.heloName = main.UserId;
    return settings;
}

void SendRun::run()
{
    try {
        WriteLog(station_, multipart_ ? QStringLiteral("** STARTING MULTIPART SEND SEQUENSE **")
                                      : QStringLiteral("** STARTING EMAIL SEND SEQUENSE **"));
        settings_ = SmtpSettingsOf(main_, station_.AppDir);
        key_ = ReadStationKey(station_.AppDir);
        sendRows();
        sendWindow();
    } catch (const SessionStopped &) {
        // A Stop cut a wait short: no error, the session ends as stopped.
        connection_.abort();
        throw;
    } catch (const std::exception &error) {
        station_.shell.beep();
        WriteLog(station_, multipart_ ? QStringLiteral("SMTP MultiPart Exception Error!")
                                      : QStringLiteral("SMTP Exception Error!"));
        WriteLog(station_, TextOf(error));
        // What was not delivered stays; the exit status says whether to try again.
        // The history names the server that failed.
        const QString stage = dynamic_cast<const ProtocolError *>(&error) ? QStringLiteral("SMTP: ") : QString();
        session_.noteFailure(KindOf(error), stage + TextOf(error));
        connection_.abort();
    }
    station_.view.setProgress(0);
}

bool SendRun::sendQueued(const ExportRow &row, const QString &archive)
{
    client();
    connection_.takeRefusedRecipients();
    try {
        sendMessage(row, archive);
        return true;
    } catch (const SessionStopped &) {
        throw; // no answer from the server to note
    } catch (const Failure &failure) {
        NoteQueuedReply(station_, archive, failure.replyText().isEmpty() ? failure.text() : failure.replyText());
        // A temporary failure or a lost connection ends the sequence for
        // this session; a refusal for good holds this archive only.
        if (failure.kind() != FailureKind::Permanent || !connection_.isOpen())
            throw;
        station_.shell.beep();
        WriteLog(station_, QStringLiteral("Message with file : %1 refused: %2").arg(sendFile_, failure.text()));
        WriteLog(station_, QStringLiteral("%1 stays queued and is tried again next session.").arg(archive));
        session_.noteFailure(FailureKind::Permanent, failure.text());
        refused_.append(archive);
        return false;
    }
}

// A row whose destination is neither an address nor a group file naming
// someone is skipped with its reason, and only that row: its archive waits
// for the row to be put right, the other rows and the receive side go on.
bool SendRun::destinationUsable(int index, const ExportRow &row, const QString &waiting)
{
    if (row.ExportTo.contains(QLatin1Char('@')))
        return true;
    const QString group = QDir::toNativeSeparators(GroupFilePath(station_, row.ExportTo));
    QString why;
    if (!FileReadable(GroupFilePath(station_, row.ExportTo))) {
        station_.shell.beep();
        WriteLog(station_, QStringLiteral("ERROR: Groupfile %1 not found!").arg(group));
        why = QStringLiteral("the group file %1 cannot be read").arg(group);
    } else if (ReadGroupFile(station_, row.ExportTo).isEmpty()) {
        why = QStringLiteral("the group file %1 names no e-mail address").arg(group);
    } else {
        return true;
    }
    const QString text =
        QStringLiteral("Export row %1 (%2) skipped: %3; %4 waits").arg(index + 1).arg(row.ExportFile, why, waiting);
    WriteLog(station_, text);
    session_.noteFailure(FailureKind::Local, text);
    return false;
}

void SendRun::sendRows()
{
    for (int index = 0; index < ExportRows; ++index) {
        const ExportRow &row = exports_.ExportTable[index];
        sendFile_.clear();
        if (!multipart_) {
            const QString archive = ArchiveNameOf(row.ExportFile);
            // An archive another row shares is in the window already: it goes once.
            const bool inWindow = std::any_of(window_.cbegin(), window_.cend(),
                                              [&archive](const Pending &p) { return p.archive == archive; });
            if (!FileReadable(station_.inAppDir(archive)) || refused_.contains(archive) || inWindow)
                continue;
            if (!destinationUsable(index, row, archive))
                continue;
            sendFile_ = row.ExportFile;
            if (client().chunking())
                queue(row, archive);
            else
                sendQueued(row, archive);
            continue;
        }
        const QStringList parts = QDir(station_.AppDir)
                                      .entryList({row.ExportFile + QStringLiteral("_*.zip")},
                                                 QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        if (!parts.isEmpty() && !destinationUsable(index, row, parts.join(QStringLiteral(", "))))
            continue;
        for (const QString &part : parts) {
            client();
            WriteLog(station_, QStringLiteral("Found Multipart file: ") + part);
            sendFile_ = part.left(part.size() - 4);
            // The parts of one file keep their order: a refused part holds the
            // later ones (in a window: the later ones not sent yet).
            if (heldFiles_.contains(row.ExportFile))
                break;
            if (client().chunking()) {
                queue(row, part);
                continue;
            }
            if (!sendQueued(row, part))
                break;
        }
    }
}

QList<QByteArray> SendRun::body()
{
    QList<QByteArray> lines{Banner, {}};
    if (multipart_) {
        lines += "This message contains your *MultiPart* FBB importfile.";
        lines += "(You may receive multiple messages)";
    } else {
        lines += "This message contains your FBB importfile";
    }
    lines += "Message generated on : " + TimeStamp(station_).toLatin1();
    lines += QByteArray();
    const QString include = station_.inAppDir(QStringLiteral("include.txt"));
    if (FileReadable(include)) {
        WriteLog(station_, QStringLiteral("Including INCLUDE.TXT..."));
        const QStringList text = ReadTextLines(include);
        // An empty file still adds its one empty line.
        if (text.isEmpty())
            lines += QByteArray();
        for (const QString &line : text)
            lines += line.toLatin1();
    }
    lines += QByteArray();
    lines += QuestionsLine;
    lines += UpdatesLine;
    lines += QByteArray();
    return lines;
}

QString SendRun::buildMessage(const ExportRow &row, const QString &archiveName, const QString &file,
                              QStringList *recipients, QByteArray *digest)
{
    MailDraft draft;
    draft.fromName = main_.UserName;
    draft.fromAddress = main_.EmailAddress;
    draft.subject =
        (multipart_ ? QStringLiteral("ZORVIK - MP EXPORTFILE - ") : QStringLiteral("ZORVIK - EXPORTFILE - ")) +
        TimeStamp(station_);
    draft.mailer = Mailer;
    if (row.ExportTo.contains(QLatin1Char('@')))
        draft.to = {row.ExportTo};
    else
        draft.cc = ReadGroupFile(station_, row.ExportTo);
    draft.attachmentPath = station_.inAppDir(archiveName);
    draft.attachmentName = archiveName;
    draft.bodyLines = body();
    SignDraft(key_, draft);

    const QString messageFile = WorkFile(station_, file);
    // The encoded message is about 4/3 of its archive.
    KeepReserve(messageFile, extra_.reserveBytes(), QFileInfo(draft.attachmentPath).size() * 4 / 3);
    status(QStringLiteral("Encoding ") + archiveName);
    WriteMimeMessage(draft, messageFile);
    status(QStringLiteral("Finished encoding ") + archiveName);
    // What the archive holds of the export file or part, not what the file
    // holds now: a BBS that wrote to it since keeps what it wrote.
    *digest = ZipEntryFingerprint(draft.attachmentPath, QFileInfo(sendFile_).fileName());
    if (digest->isEmpty())
        *digest = CarriedDigest(carriedFile());
    *recipients = draft.to + draft.cc;
    return messageFile;
}

void SendRun::sendMessage(const ExportRow &row, const QString &archiveName)
{
    QStringList recipients;
    QByteArray digest;
    const QString messageFile = buildMessage(row, archiveName, QStringLiteral("message.eml"), &recipients, &digest);
    struct Built {
        QString path;
        ~Built() { QFile::remove(path); }
    } built{messageFile};
    WriteLog(station_, QStringLiteral("Sending message with file : ") + sendFile_);
    client().send(main_.EmailAddress, recipients, messageFile);
    // Accepted: on disk before anything else, so it is never sent again.
    JournalSent(station_, archiveName, carriedFile(), digest);
    refusedRecipients_ = connection_.takeRefusedRecipients();
    NMSMTP1Success(digest);
    ForgetSent(station_, archiveName);
}

void SendRun::queue(const ExportRow &row, const QString &archive)
{
    Pending message{archive, sendFile_, {}, {}, {}, {}};
    message.file = buildMessage(row, archive, QStringLiteral("message-%1.eml").arg(++built_), &message.recipients,
                                &message.digest);
    WriteLog(station_, QStringLiteral("Sending message with file : ") + sendFile_);
    windowBytes_ += QFileInfo(message.file).size();
    window_.append(message);
    if (window_.size() >= WindowMessages || windowBytes_ >= WindowBytes)
        sendWindow();
}

// The window goes out in one piece; each reply is told in order. The
// accepted ones are journalled as their replies arrive and, once the journal
// is on disk, backed up and removed, also when the connection broke after them.
void SendRun::sendWindow()
{
    if (window_.isEmpty())
        return;
    const QList<Pending> window = std::exchange(window_, {});
    windowBytes_ = 0;
    QList<SmtpMessage> messages;
    for (const Pending &message : window)
        messages.append({main_.EmailAddress, message.recipients, message.file});
    QList<Pending> inFlight = window;
    QList<qsizetype> accepted;
    std::optional<ProtocolError> stop; // a temporary refusal ends the stage after the window
    connection_.takeRefusedRecipients();
    try {
        client().sendWindow(messages, [&](qsizetype i, const SmtpOutcome &outcome) {
            if (outcome.accepted)
                accepted.append(i);
            told(inFlight[i], outcome, &stop);
        });
    } catch (...) {
        finishWindow(inFlight, accepted);
        throw;
    }
    finishWindow(inFlight, accepted);
    for (const Pending &message : window)
        QFile::remove(message.file);
    if (stop)
        throw *stop;
}

void SendRun::told(Pending &message, const SmtpOutcome &outcome, std::optional<ProtocolError> *stop)
{
    sendFile_ = message.sendFile;
    if (outcome.accepted) {
        // On disk (once the window's journal is synced) before anything else.
        AppendSent(station_, message.archive, carriedFile(), message.digest);
        message.refusedRecipients = outcome.refusedRecipients;
        return;
    }
    const ProtocolError &failure = *outcome.refusal;
    NoteQueuedReply(station_, message.archive, failure.replyText().isEmpty() ? failure.text() : failure.replyText());
    if (failure.kind() != FailureKind::Permanent) {
        if (!*stop)
            *stop = failure;
        return;
    }
    station_.shell.beep();
    WriteLog(station_, QStringLiteral("Message with file : %1 refused: %2").arg(sendFile_, failure.text()));
    WriteLog(station_, QStringLiteral("%1 stays queued and is tried again next session.").arg(message.archive));
    session_.noteFailure(FailureKind::Permanent, failure.text());
    refused_.append(message.archive);
    if (multipart_)
        heldFiles_.append(message.sendFile.left(message.sendFile.lastIndexOf(QLatin1Char('_'))));
}

void SendRun::finishWindow(const QList<Pending> &window, const QList<qsizetype> &accepted)
{
    if (accepted.isEmpty())
        return;
    SyncSendJournal(station_);
    QStringList finished;
    for (const qsizetype i : accepted) {
        const Pending &message = window.at(i);
        sendFile_ = message.sendFile;
        refusedRecipients_ = message.refusedRecipients;
        NMSMTP1Success(message.digest);
        finished.append(message.archive);
    }
    ForgetAllSent(station_, finished);
}

QString SendRun::carriedFile() const
{
    return multipart_ ? station_.inAppDir(QStringLiteral("mpart/") + sendFile_)
                      : ResolvePath(station_, main_.ExportDir, sendFile_);
}

// The server accepted the message: its archive and what it carried are
// backed up and removed, so nothing is sent twice.
void SendRun::NMSMTP1Success(const QByteArray &digest)
{
    station_.view.setStatusPanel(1, QStringLiteral("Success"));
    station_.view.setProgress(0);
    station_.view.processEvents();
    WriteLog(station_, QStringLiteral("Message with file : ") + sendFile_ + QStringLiteral(" delivered OK!"));
    ++session_.SessionSent;
    const QString archive = multipart_ ? sendFile_ + QStringLiteral(".zip") : ArchiveNameOf(sendFile_);
    ForgetQueuedArchive(station_, archive);
    // Delivered to the others: a refused member of the group needs the sysop.
    if (!refusedRecipients_.isEmpty())
        session_.noteFailure(FailureKind::Permanent,
                             QStringLiteral("Recipient refused: ") + refusedRecipients_.join(QStringLiteral(", ")));
    FinishSent(station_, extra_, session_, archive, carriedFile(), multipart_ ? QStringLiteral("mpart") : QString(),
               digest);
}

void SendSingle(StationCore &station, const OutboundSettings &settings, RunningSession &session,
                SendConnection &connection)
{
    SendRun(station, settings, session, connection, false).run();
}

void SendMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session,
                   SendConnection &connection)
{
    SendRun(station, settings, session, connection, true).run();
}

void SendSingle(StationCore &station, const OutboundSettings &settings, RunningSession &session)
{
    SendConnection connection(station);
    SendSingle(station, settings, session, connection);
    connection.quit();
}

void SendMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session)
{
    SendConnection connection(station);
    SendMultipart(station, settings, session, connection);
    connection.quit();
}

} // namespace zorvik
