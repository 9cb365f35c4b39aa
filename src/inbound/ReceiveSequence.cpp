#include "inbound/ReceiveSequence.h"

#include "core/BbsText.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "inbound/SysopReport.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"
#include "platform/ReceivedMail.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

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

// Both output files of one message, written line by line.
class MessageWriter {
public:
    MessageWriter(const QString &messagePath, const QString &totalPath)
        : message_(messagePath), total_(totalPath)
    {
        open(message_, QIODevice::WriteOnly | QIODevice::Truncate);
        open(total_, FileReadable(totalPath) ? QIODevice::WriteOnly | QIODevice::Append
                                              : QIODevice::WriteOnly | QIODevice::Truncate);
    }
    // A line for the message file only.
    void message(const QByteArray &line) { write(message_, line); }
    // A line for the record in totalmes.mes. Outside text cannot end the BBS
    // message early: a line that the BBS would take for its end gets a blank.
    void record(const QByteArray &line, bool fromMail = true)
    {
        write(total_, fromMail && EndsBbsMessage(line) ? ' ' + line : line);
    }
    void both(const QByteArray &line)
    {
        message(line);
        record(line);
    }
    void close()
    {
        for (QFile *file : {&message_, &total_}) {
            if (!file->flush())
                fail(*file);
            file->close();
        }
    }

private:
    static void open(QFile &file, QIODevice::OpenMode mode)
    {
        if (!file.open(mode))
            fail(file);
    }
    static void write(QFile &file, const QByteArray &line)
    {
        if (file.write(line) != line.size() || file.write("\r\n", 2) != 2)
            fail(file);
    }
    [[noreturn]] static void fail(const QFile &file)
    {
        throw ZorvikError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }

    QFile message_;
    QFile total_;
};

// What one run has found taken already: message numbers and, per
// attachment name, the prefixes below the next one to try.
struct RunNumbers {
    int message = 1;
    QHash<QString, int> prefix;
};

// Saves each named attachment into atm under a free name; returns the names.
QList<QByteArray> SaveAttachments(Station &s, const ReceivedMail &mail, RunNumbers &numbers)
{
    QList<QByteArray> saved;
    const QString atm = s.inAppDir(QStringLiteral("atm"));
    for (int i = 0; i < mail.attachmentCount(); ++i) {
        const QString name = PlainAttachmentName(mail.attachmentName(i));
        if (name.isEmpty())
            continue;
        QString target = name;
        if (FileReadable(atm + QStringLiteral("/") + name)) {
            WriteLog(s, QStringLiteral("Duplicate attachment filename found. Renaming attachment..."));
            int &k = numbers.prefix[name];
            for (k = std::max(k, 1);; ++k) {
                target = QString::number(k) + name;
                if (!FileReadable(atm + QStringLiteral("/") + target))
                    break;
            }
        }
        QString error;
        if (!mail.saveAttachment(i, atm + QStringLiteral("/") + target, &error))
            throw ZorvikError(QStringLiteral("Cannot save the attachment %1: %2").arg(target, error));
        saved.append(target.toLatin1());
    }
    return saved;
}

void KeepMessage(Station &s, const ReceivedMail &mail, const QString &from, const QString &subject, RunNumbers &numbers)
{
    WriteLog(s, QStringLiteral("Message from: ") + from);
    WriteLog(s, QStringLiteral("Subject: ") + subject);
    WriteLog(s, QStringLiteral("Saving Message to file."));
    MessageWriter out(s.inAppDir(QStringLiteral("mes/") + NextMessageFileName(s, &numbers.message)),
                      s.inAppDir(QStringLiteral("mes/totalmes.mes")));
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
    // Saved before either file is closed, so a failure keeps the message on the server.
    for (const QByteArray &name : SaveAttachments(s, mail, numbers))
        out.both(name);
    out.both(Separator);
    out.both(" H E A D E R ");
    out.both(Separator);
    for (const QByteArray &line : mail.headerLines())
        out.both(line);
    out.both({});
    out.record({}, false);
    out.record("/EX", false);
    out.close();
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

void ReceiveSequence(Station &s)
{
    if (s.DownloadMode == DownloadNone)
        return;
    WriteLog(s, QStringLiteral("** STARTING EMAIL RECEIVE SEQUENSE **"));
    Pop3Settings settings;
    settings.host = s.PopHost;
    settings.port = ParsePort(s.PopPort, QStringLiteral("POP"));
    settings.user = s.UserId;
    settings.password = s.Password;
    settings.caFile = s.inAppDir(QStringLiteral("cacert.pem"));
    // Read before connecting: a list that cannot be used stops the stage.
    const PartnerList partners = ReadPartners(s.AppDir);
    SignedIds seen(s.AppDir);
    StatusToPanel events(s);
    Pop3Client pop(events);
    pop.connectAndLogin(settings);
    QTemporaryDir work;
    const QString retrieved = work.filePath(QStringLiteral("message.eml"));
    bool hasTop = true;
    RunNumbers numbers;
    try {
        const int count = pop.stat();
        constexpr int HeaderBatch = 64;
        QList<QByteArray> headers;
        int headersFrom = 0;
        for (int n = 1; n <= count; ++n) {
            if (s.DownloadMode == DownloadZorvik && hasTop) {
                // The header alone tells whether the message is ours.
                if (n - headersFrom >= headers.size()) {
                    headersFrom = n;
                    headers = pop.topRange(n, std::min(count, n + HeaderBatch - 1));
                    hasTop = !headers.isEmpty();
                }
                if (hasTop && !ReceivedMail::subjectOfHeader(headers.at(n - headersFrom)).contains(QStringLiteral("ZORVIK")))
                    continue;
            }
            pop.retrieve(n, retrieved);
            const ReceivedMail mail = ReceivedMail::fromFile(retrieved);
            const bool take = s.DownloadMode == DownloadAll ||
                              (s.DownloadMode == DownloadZorvik && mail.subject().contains(QStringLiteral("ZORVIK")));
            if (!take)
                continue;
            const SenderVerdict verdict = CheckSender(partners, seen, mail, work.path());
            if (verdict.accepted()) {
                KeepMessage(s, mail, mail.from(), mail.subject(), numbers);
                seen.record(verdict.signedId);
            } else {
                HoldMail(s, retrieved, mail, verdict.reason);
            }
            WriteLog(s, QStringLiteral("Deleting message# %1 on server.").arg(n));
            pop.dele(n);
        }
    } catch (...) {
        // QUIT removes the messages already saved; the one in hand stays.
        if (pop.connected()) {
            try {
                pop.quit();
            } catch (const ProtocolError &) {
            }
        }
        throw;
    }
    if (pop.connected())
        pop.quit();
}

} // namespace zorvik
