/*
 * Builds mail drafts with an attachment, writes each out as a MIME file, reads it back and asks
 * CheckSender whether the station may take it. The verdict rests on the partner list, the
 * signature made by SignDraft and the ids already recorded in SignedIds. A draft changed after
 * signing goes out with the old signature, which is how the forgeries are made. The checks look at
 * the verdict's reason, its signed id and the work folder left behind. Further tests cover a
 * replayed mail, a station without partners and plain mail without an attachment.
 */
#include "config/Partners.h"
#include "inbound/SenderCheck.h"
#include "inbound/SignedIds.h"
#include "outbound/BundleSigning.h"
#include "platform/BundleSignature.h"
#include "platform/MimeMessage.h"
#include "platform/ReceivedMail.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace zorvik;

namespace {

// Both pairs are generated anew for each run of the program, so no expected text can contain a
// key. Only the public half of AliceKey enters the partner list; OtherKey stands for a key that no
// partner is listed with.
const StationKeyPair AliceKey = GenerateStationKey();
const StationKeyPair OtherKey = GenerateStationKey();

// A draft with its attachment on disk. The temporary folder holds both the attachment and the
// written message, so the object has to outlive each use of those files.
struct Mail {
    QTemporaryDir dir;
    MailDraft draft;
    Mail(const char *from, const char *subject = "ZORVIK - EXPORTFILE - 12-22-2026 / 09:00")
    {
        draft.fromName = QStringLiteral("Station");
        draft.fromAddress = QString::fromLatin1(from);
        draft.to = {QStringLiteral("bob@b.test")};
        draft.subject = QString::fromLatin1(subject);
        draft.mailer = QStringLiteral("test");
        draft.bodyLines = {"text"};
        draft.attachmentPath = dir.filePath(QStringLiteral("gate.zip"));
        draft.attachmentName = QStringLiteral("gate.zip");
        setAttachment("PK archive bytes");
    }
    // Rewrites the file behind attachmentPath and leaves the draft itself alone, so a signature
    // made earlier stays in the draft while the bytes it covers change. ASSERT_TRUE returns from
    // its function, which needs a void one and cannot stand in a constructor.
    void setAttachment(const QByteArray &bytes) const
    {
        QFile file(draft.attachmentPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Writes the draft as it stands at the moment of the call. Whatever a case changed after
    // SignDraft is therefore in the message but not under the signature. A later call writes to
    // the same path again.
    ReceivedMail received() const
    {
        const QString path = dir.filePath(QStringLiteral("message.eml"));
        WriteMimeMessage(draft, path);
        return ReceivedMail::fromFile(path);
    }
};

struct Case {
    const char *name;
    std::function<void(Mail &)> make; // builds the mail
    const char *reason;               // empty: accepted
};

PartnerList Partners()
{
    return ParsePartners(
        {QStringLiteral("alice@a.test ") + PublicKeyText(AliceKey.publicKey), QStringLiteral("carol@c.test")},
        QStringLiteral("partners.cfg"));
}

} // namespace

TEST(SenderCheck, HoldsEachForgeryWithItsReasonAndTakesPartnersMail)
{
    const QList<Case> cases = {
        {"signed by the partner's key", [](Mail &m) { SignDraft(AliceKey, m.draft); }, ""},
        {"address in another letter case",
         [](Mail &m) {
             SignDraft(AliceKey, m.draft);
             m.draft.fromAddress = QStringLiteral("Alice@A.TEST");
         },
         ""},
        {"partner listed without a key, unsigned",
         [](Mail &m) { m.draft.fromAddress = QStringLiteral("carol@c.test"); }, ""},
        {"stranger", [](Mail &m) { m.draft.fromAddress = QStringLiteral("eve@e.test"); },
         "eve@e.test is not in partners.cfg"},
        {"stranger signing with a key of its own",
         [](Mail &m) {
             // The address is set before signing, so this signature fits its own mail. The mail is
             // still held because the address is not listed.
             m.draft.fromAddress = QStringLiteral("eve@e.test");
             SignDraft(OtherKey, m.draft);
         },
         "eve@e.test is not in partners.cfg"},
        {"stranger with a non-ZORVIK subject and an archive",
         [](Mail &m) {
             m.draft.fromAddress = QStringLiteral("eve@e.test");
             m.draft.subject = QStringLiteral("hello");
         },
         "eve@e.test is not in partners.cfg"},
        {"unsigned in the partner's name", [](Mail &) {}, "not signed, but partners.cfg lists a key for alice@a.test"},
        {"signed with another key", [](Mail &m) { SignDraft(OtherKey, m.draft); }, "signed with another key"},
        {"attachment changed after signing",
         [](Mail &m) {
             // The new content has the same length and differs in its last letter, bytes against
             // bytez, so a check of the size alone would miss it.
             SignDraft(AliceKey, m.draft);
             m.setAttachment("PK archive bytez");
         },
         "bad signature"},
        {"attachment renamed after signing",
         [](Mail &m) {
             SignDraft(AliceKey, m.draft);
             m.draft.attachmentName = QStringLiteral("other.zip");
         },
         "bad signature"},
        {"signature moved to another partner's address",
         [](Mail &m) {
             // Alice signs as carol; the mail then claims to be from alice.
             m.draft.fromAddress = QStringLiteral("carol@c.test");
             SignDraft(AliceKey, m.draft);
             m.draft.fromAddress = QStringLiteral("alice@a.test");
         },
         "bad signature"},
        {"signature header damaged",
         [](Mail &m) {
             m.draft.extraHeaders.append(std::pair<QByteArray, QByteArray>(SignatureHeaderName, "v=1; key=zz"));
         },
         "header cannot be read"},
    };
    QTemporaryDir station;
    // The list is const and nothing is recorded in it, so the cases can share it without one
    // turning the next into a replay.
    const SignedIds seen(station.path());
    for (const Case &c : cases) {
        Mail mail("alice@a.test");
        c.make(mail);
        QTemporaryDir work;
        const SenderVerdict verdict = CheckSender(Partners(), seen, mail.received(), work.path());
        if (*c.reason == 0) {
            EXPECT_TRUE(verdict.accepted()) << c.name << ": " << verdict.reason.toStdString();
        } else {
            // The reasons in the table are fragments, so the full text may say more around them.
            EXPECT_TRUE(verdict.reason.contains(QLatin1String(c.reason)))
                << c.name << ": " << verdict.reason.toStdString();
            // A held mail must give no id, or a caller recording it could block the genuine mail
            // later.
            EXPECT_TRUE(verdict.signedId.isEmpty()) << c.name;
        }
        EXPECT_TRUE(QDir(work.path()).isEmpty()) << c.name << ": the checked copy is removed";
    }
}

TEST(SenderCheck, ASignedMailIsTakenOnceAndItsReplayHeld)
{
    QTemporaryDir station;
    Mail mail("alice@a.test");
    SignDraft(AliceKey, mail.draft);
    // The mail is read once and the same object is checked twice, so the second check sees the
    // very same signature.
    const ReceivedMail received = mail.received();
    QTemporaryDir work;
    {
        SignedIds seen(station.path());
        const SenderVerdict first = CheckSender(Partners(), seen, received, work.path());
        ASSERT_TRUE(first.accepted()) << first.reason.toStdString();
        ASSERT_FALSE(first.signedId.isEmpty());
        // CheckSender does not record the id itself; the caller does so after accepting the mail.
        // Without this step the second check would find nothing to call a replay.
        seen.record(first.signedId);
    }
    // A later session reads the list from disk.
    const SignedIds later(station.path());
    const SenderVerdict again = CheckSender(Partners(), later, received, work.path());
    EXPECT_TRUE(again.reason.startsWith(QStringLiteral("replay: "))) << again.reason.toStdString();
}

TEST(SenderCheck, WithoutPartnersEveryMailIsTakenAsBefore)
{
    QTemporaryDir station;
    const SignedIds seen(station.path());
    for (const char *from : {"eve@e.test", "alice@a.test"}) {
        Mail mail(from);
        QTemporaryDir work;
        EXPECT_TRUE(CheckSender(PartnerList{}, seen, mail.received(), work.path()).accepted()) << from;
        // With an empty list even a signature by an unlisted key does not hold the mail, whether
        // or not it is signed.
        SignDraft(OtherKey, mail.draft);
        EXPECT_TRUE(CheckSender(PartnerList{}, seen, mail.received(), work.path()).accepted()) << from;
    }
}

TEST(SenderCheck, PlainMailWithoutAttachmentsKeepsItsHandling)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.eml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("From: Eve <eve@e.test>\r\nTo: bob@b.test\r\nSubject: lunch?\r\n\r\nAre you free?\r\n");
    // Closing flushes the text to disk before fromFile reads it.
    file.close();
    const SignedIds seen(dir.path());
    QTemporaryDir work;
    // Eve is not a partner, yet this mail passes, while her mail with an archive is held in the
    // table above even under the subject hello.
    EXPECT_TRUE(CheckSender(Partners(), seen, ReceivedMail::fromFile(path), work.path()).accepted());
}
