/*
 * Provokes failures in the message writer and the secret store and checks that each one surfaces
 * as a Failure of the Local kind whose text holds the path at fault. The first test lays out its
 * inputs in a temporary folder and runs a table of cases against them. The second touches no files
 * and checks what TextOf and KindOf make of three exceptions.
 */
#include "platform/Failure.h"
#include "platform/MimeMessage.h"
#include "platform/ProtocolError.h"
#include "platform/SecretStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace zorvik;

// Every platform edge fails with a Failure: its text names what failed and
// it is a local failure, so the session's one catch words and ranks it.
TEST(EdgeFailures, PlatformEdgesRaiseLocalFailuresThatNameWhatFailed)
{
    QTemporaryDir dir;
    QFile damaged(dir.filePath(QStringLiteral("secret.key")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("short");
    // Closing flushes the bytes out of QFile's buffer, so the cases below find them when they open
    // the file by its path.
    damaged.close();
    QFile archive(dir.filePath(QStringLiteral("gate.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // The attachment only has to exist and be readable; otherwise the first case could fail over
    // it and name the wrong path.
    archive.write("PK");
    archive.close();
    MailDraft draft;
    draft.to = {QStringLiteral("b@x.org")};
    draft.bodyLines = {"text"};
    draft.attachmentPath = archive.fileName();
    draft.attachmentName = QStringLiteral("gate.zip");
    struct Case {
        const char *what;
        std::function<void()> run;
        QString named; // the failure text holds this
    };
    const Case cases[] = {
        {"a message into a folder that is not there",
         [&] { WriteMimeMessage(draft, dir.filePath(QStringLiteral("no/such/m.eml"))); },
         dir.filePath(QStringLiteral("no/such/m.eml"))},
        {"an attachment that cannot be read",
         [&] {
             // The lambda holds the shared draft by reference, so it changes a copy. The target
             // m.eml lies in a folder that exists, which leaves the attachment as the only thing
             // that can fail.
             MailDraft withAttachment = draft;
             withAttachment.attachmentPath = dir.filePath(QStringLiteral("missing.zip"));
             withAttachment.attachmentName = QStringLiteral("missing.zip");
             WriteMimeMessage(withAttachment, dir.filePath(QStringLiteral("m.eml")));
         },
         dir.filePath(QStringLiteral("missing.zip"))},
        {"a damaged key file",
         [&] { SodiumSecretStore(dir.filePath(QStringLiteral("secret.key"))).protect(QStringLiteral("pw")); },
         dir.filePath(QStringLiteral("secret.key"))},
        {"a key folder that cannot be made",
         [&] {
             // secret.key is a regular file here, so no folder can be made beneath it.
             SodiumSecretStore(dir.filePath(QStringLiteral("secret.key/sub/secret.key"))).protect(QStringLiteral("pw"));
         },
         dir.filePath(QStringLiteral("secret.key/sub"))},
    };
    for (const Case &c : cases) {
        try {
            c.run();
            // Reached only when the call returns normally. ADD_FAILURE records the miss without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Local) << c.what;
            EXPECT_TRUE(failure.text().contains(c.named)) << c.what << ": " << failure.text().toStdString();
        } catch (const std::exception &other) {
            ADD_FAILURE() << c.what << ": not a Failure: " << other.what();
        }
    }
}

TEST(EdgeFailures, TextOfAndKindOfWordAnyCaughtException)
{
    const Failure settings = Failure::settings(QStringLiteral("zorvik.cfg"), 9, QStringLiteral("expected a folder"));
    // A ProtocolError brings its own kind, so KindOf has to give Permanent here and not the Local
    // that a plain exception gets.
    const ProtocolError refused(QStringLiteral("Message refused by mx:25: 550 no"), FailureKind::Permanent, 550,
                                QStringLiteral("550 no"));
    const std::runtime_error plain("disk on fire \xc3\xa4");
    EXPECT_EQ(TextOf(settings), settings.text());
    EXPECT_EQ(KindOf(settings), FailureKind::Settings);
    EXPECT_EQ(TextOf(refused), QStringLiteral("Message refused by mx:25: 550 no"));
    EXPECT_EQ(KindOf(refused), FailureKind::Permanent);
    EXPECT_EQ(TextOf(plain), QString::fromLocal8Bit("disk on fire \xc3\xa4"));
    EXPECT_EQ(KindOf(plain), FailureKind::Local);
}
