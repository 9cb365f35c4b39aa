/*
 * Decides whether a received mail may go on, and keeps the ones that may not under held/ in the
 * station directory. CheckSender only gives a verdict and stores nothing in held/; its reason text
 * is what a caller hands to one of the hold functions. Those write the kept file first and finish
 * in NoteHeld, so a list entry never names a file that was not written. The same entry goes into
 * two lists: held.lst, which only grows here, and report.lst, which TakeHeldForReport reads and
 * removes.
 */
#include "inbound/SenderCheck.h"

#include "config/Backup.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/StationCore.h"
#include "core/TextFile.h"
#include "core/DurableFile.h"
#include "inbound/ReceiveSequence.h"
#include "inbound/SignedIds.h"
#include "platform/BundleSignature.h"
#include "platform/ReceivedMail.h"
#include "platform/SafeName.h"
#include "platform/StationKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorvik {

namespace {

const QString HeldFolder = QStringLiteral("held");
const QString HeldList = QStringLiteral("held.lst");
const QString ReportList = QStringLiteral("report.lst");

// The match is case-sensitive and anywhere in the subject. A mail with neither the word nor an
// attachment is accepted without a look at its sender.
bool Covered(const ReceivedMail &mail)
{
    return mail.subject().contains(QStringLiteral("ZORVIK")) || mail.attachmentCount() > 0;
}

// Outside text in one line of our own files: no line breaks or other
// control characters, so nothing a sender writes can start a line.
QString OneLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return line;
}

// Returns the reason to hold the mail, or an empty string when the signature holds; signedId is
// written only in that last case. The header checks come first, so the attachment is decoded only
// for a mail that names the right key and has exactly one attachment. Trouble with the local copy
// throws instead of returning a reason, because it says nothing about the sender.
QString CheckSignature(const Partner &partner, const QString &address, const SignedIds &seen, const ReceivedMail &mail,
                       const QString &workDir, QByteArray *signedId)
{
    const QByteArray value = mail.header(SignatureHeaderName);
    if (value.isEmpty())
        return QStringLiteral("not signed, but partners.cfg lists a key for %1").arg(partner.address);
    const std::optional<BundleSignature> signature = ParseSignatureHeader(value);
    if (!signature)
        return QStringLiteral("the %1 header cannot be read").arg(QLatin1String(SignatureHeaderName));
    // The key id only gives a clearer reason than "bad signature". The verification below uses the
    // key from the partner list, never one taken from the mail.
    if (signature->keyId != KeyId(partner.publicKey))
        return QStringLiteral("signed with another key (%1), not the one partners.cfg lists for %2")
            .arg(QString::fromLatin1(signature->keyId), partner.address);
    if (mail.attachmentCount() != 1)
        return QStringLiteral("a signature covers one attachment, the mail has %1").arg(mail.attachmentCount());
    // The name is fixed, so workDir serves one check at a time. The copy is removed before the
    // digest is tested, so it does not stay behind when the digest fails.
    const QString copy = workDir + QStringLiteral("/signed-attachment");
    QString error;
    if (!mail.saveAttachment(0, copy, &error))
        throw ZorvikError(QStringLiteral("Cannot save the attachment to check its signature: ") + error);
    const std::optional<QByteArray> digest = FileDigest(copy);
    QFile::remove(copy);
    if (!digest)
        throw ZorvikError(QStringLiteral("Cannot read the attachment to check its signature"));
    // Must be built from the same four values in the same order as in SignDraft: sender address,
    // attachment name, id, digest. A difference in any of them makes the verification fail.
    const QByteArray bytes = SignedBundleBytes(address, mail.attachmentName(0), signature->id, *digest);
    if (!VerifyDetached(partner.publicKey, bytes, signature->signature))
        return QStringLiteral("bad signature: the attachment, its name or the sender was changed after signing");
    // Tested after the signature, so an unsigned or forged mail that borrows a known id is not
    // reported as a replay. The lookup also finds ids that are on hold and not yet written to the
    // file.
    if (seen.contains(signature->id))
        return QStringLiteral("replay: the signed mail %1 was taken in before").arg(QString::fromLatin1(signature->id));
    *signedId = signature->id;
    return {};
}

void AppendLine(const QString &path, const QString &line)
{
    AppendTextLines(path, {line}, false);
}

// Messages and headers share one number series, so both endings are tested: with held00001.eml and
// held00002.hdr present the result is held00003. The name is not reserved; the caller has to
// create its file before asking for another.
QString FreeHeldName(const QString &folder)
{
    for (int k = 1;; ++k) {
        const QString name = QStringLiteral("held%1").arg(k, 5, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(folder + QStringLiteral("/") + name + QStringLiteral(".eml")) &&
            !QFileInfo::exists(folder + QStringLiteral("/") + name + QStringLiteral(".hdr")))
            return name;
    }
}

QString OpenHeldFolder(const StationCore &s)
{
    const QString folder = s.inAppDir(HeldFolder);
    if (!QDir().mkpath(folder))
        ThrowFileError(QStringLiteral("Cannot create"), folder, QStringLiteral("mkdir failed"));
    return folder;
}

// The first header field of that name in a header, unfolded (for a mail
// that GMime could not be asked about).
QString HeaderField(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also takes off the CR, so the blank line that ends a CRLF header counts as
        // empty and the search does not run on into the body.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        if (!line.toLower().startsWith(name.toLower() + ':'))
            continue;
        QByteArray value = line.mid(name.size() + 1);
        // A line that starts with a space or tab continues the field. "Subject: Test" followed by
        // " mail" gives "Test mail"; the index moves along with the lines taken.
        while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() &&
               (lines.at(i + 1).at(0) == ' ' || lines.at(i + 1).at(0) == '\t'))
            value += ' ' + lines.at(++i).trimmed();
        // Latin-1 turns each byte into one character, so no input fails here, and the cut at 200
        // keeps log and list lines short. Encoded words stay encoded.
        return QString::fromLatin1(value.trimmed().left(200));
    }
    return {};
}

// The header of a message file (up to the empty line, at most 64 KB).
QByteArray HeaderOfFile(const QString &path)
{
    QFile in(path);
    // An unreadable file gives an empty header: the mail is still noted, with sender and subject
    // blank.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray header;
    while (!in.atEnd() && header.size() < 64 * 1024) {
        const QByteArray line = in.readLine(64 * 1024);
        if (line.trimmed().isEmpty())
            break;
        header += line;
    }
    return header;
}

// The HELD line, and the entry of the held list and of the report's list.
void NoteHeld(StationCore &s, const QString &from, const QString &subject, const QString &reason, const QString &kept,
              const QString &file)
{
    const QString folder = OpenHeldFolder(s);
    // This arg() fills all four places in one pass, so a "%4" inside a subject stays plain text
    // and is not replaced.
    WriteLog(s, QStringLiteral("HELD: mail from %1, subject \"%2\": %3 (%4)")
                    .arg(OneLine(from), OneLine(subject), OneLine(reason), kept));
    const QString entry = QStringLiteral("%1 | %2 | %3 | %4 | %5")
                              .arg(TimeStamp(s), OneLine(from), OneLine(subject), OneLine(reason), file);
    // Two lists, because the report empties its own while the full list has to stay for
    // HeldMailList.
    AppendLine(folder + QStringLiteral("/") + HeldList, entry);
    AppendLine(folder + QStringLiteral("/") + ReportList, entry);
}

QString KeptAs(const QString &name)
{
    return QStringLiteral("kept as ") + QDir::toNativeSeparators(HeldFolder + QStringLiteral("/") + name);
}

// The session's backup gets a copy too (when backups are on).
void Keep(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const QString &folder,
          const QString &name)
{
    BackupFile(s, extra, session, folder + QStringLiteral("/") + name, HeldFolder, name);
}

} // namespace

SenderVerdict CheckSender(const PartnerList &partners, const SignedIds &seen, const ReceivedMail &mail,
                          const QString &workDir)
{
    SenderVerdict verdict;
    // A fresh verdict has no reason and so counts as accepted; the paths below hold a mail only by
    // setting one.
    if (partners.acceptsAll() || !Covered(mail))
        return verdict;
    const QString address = mail.fromAddress();
    const Partner *partner = partners.find(address);
    if (!partner) {
        verdict.reason = address.isEmpty() ? QStringLiteral("no single sender address")
                                           : QStringLiteral("%1 is not in partners.cfg").arg(OneLine(address));
        return verdict;
    }
    if (partner->publicKey.isEmpty())
        return verdict; // listed without a key: the address is all there is to check
    verdict.reason = CheckSignature(*partner, address, seen, mail, workDir, &verdict.signedId);
    // A held mail hands out no id, so its id cannot be recorded by mistake and make a later good
    // copy look like a replay.
    if (!verdict.accepted())
        verdict.signedId.clear();
    return verdict;
}

void HoldMail(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const QString &messagePath,
              const ReceivedMail &mail, const QString &reason)
{
    const QString folder = OpenHeldFolder(s);
    const QString base = FreeHeldName(folder);
    const QString message = base + QStringLiteral(".eml");
    // The whole message is made durable before any attachment is tried, so what fails further down
    // cannot lose the mail.
    CopyDurably(messagePath, folder + QStringLiteral("/") + message);
    Keep(s, extra, session, folder, message);
    for (int i = 0; i < mail.attachmentCount(); ++i) {
        // The base and the part number keep equal attachment names apart: the second part "a.zip"
        // of held00007 becomes held00007-2-a.zip before SafeFileName looks at it. A name that
        // comes out empty is replaced by "noname".
        const QString plain = PlainAttachmentName(mail.attachmentName(i));
        const QString name = SafeFileName(base + QStringLiteral("-%1-").arg(i + 1) +
                                          (plain.isEmpty() ? QStringLiteral("noname") : plain));
        // The whole mail is kept already: a part that cannot be saved apart is only named.
        QString error;
        if (!mail.saveAttachment(i, folder + QStringLiteral("/") + name, &error)) {
            // Removes what a failed save may have left, so no partial file passes for the
            // attachment.
            QFile::remove(folder + QStringLiteral("/") + name);
            WriteLog(s, QStringLiteral("Held attachment %1 of %2 not saved apart (%3); it is in the whole mail")
                            .arg(i + 1)
                            .arg(message, error));
            continue;
        }
        Keep(s, extra, session, folder, name);
    }
    NoteHeld(s, mail.from(), mail.subject(), reason, KeptAs(message), message);
}

void HoldWholeMail(StationCore &s, const ExtraSettings &extra, const RunningSession &session,
                   const QString &messagePath, const QString &reason)
{
    const QString folder = OpenHeldFolder(s);
    const QString message = FreeHeldName(folder) + QStringLiteral(".eml");
    CopyDurably(messagePath, folder + QStringLiteral("/") + message);
    Keep(s, extra, session, folder, message);
    // There is no parsed mail here, so sender and subject are read from the raw header.
    const QByteArray header = HeaderOfFile(messagePath);
    NoteHeld(s, HeaderField(header, "From"), HeaderField(header, "Subject"), reason, KeptAs(message), message);
}

void HoldHeader(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const QByteArray &header,
                const QString &reason)
{
    const QString folder = OpenHeldFolder(s);
    const QString name = FreeHeldName(folder) + QStringLiteral(".hdr");
    DurableFile out(folder + QStringLiteral("/") + name);
    out.open();
    out.write(header);
    out.commit();
    // The backup copy is taken from the file in held/, so it has to follow commit().
    Keep(s, extra, session, folder, name);
    NoteHeld(s, HeaderField(header, "From"), HeaderField(header, "Subject"), reason,
             KeptAs(name) + QStringLiteral(", the mail left on the server"), name);
}

// The "-" fills the file field, so the entry has five fields like the others. It also goes into
// report.lst, so the sysop hears of a mail that has no file in held/.
void NoteHeldOnServer(StationCore &s, const QByteArray &header, const QString &reason)
{
    NoteHeld(s, HeaderField(header, "From"), HeaderField(header, "Subject"), reason,
             QStringLiteral("left on the server, skipped from now on"), QStringLiteral("-"));
}

// Only reads: a station that never held a mail gets an empty list, and the folder is not created.
QStringList HeldMailList(const QString &stationDir)
{
    const QString path = stationDir + QStringLiteral("/") + HeldFolder + QStringLiteral("/") + HeldList;
    return QFileInfo::exists(path) ? ReadTextLines(path) : QStringList();
}

QStringList TakeHeldForReport(const QString &stationDir)
{
    const QString path = stationDir + QStringLiteral("/") + HeldFolder + QStringLiteral("/") + ReportList;
    if (!QFileInfo::exists(path))
        return {};
    const QStringList lines = ReadTextLines(path);
    // From here on the lines exist only in the returned list and in held.lst. A second call
    // returns nothing until NoteHeld starts a new list.
    QFile::remove(path);
    return lines;
}

} // namespace zorvik
