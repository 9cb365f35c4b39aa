/*
 * Runs the station's receive path against the real mail servers of a MailStack. Mail is delivered
 * to bob's mailbox, ReceiveSequence fetches it into the folder mes, and ProcessAttachments then
 * builds in/mail.in from the attachments. Each test starts its own stack before the station,
 * because the station takes the server's port from it. Results are read back from the station's
 * folders, from what is left in the mailbox, and from the text of a thrown exception.
 */
#include "../inbound/MailFixtures.h"
#include "inbound/ImportAttachments.h"
#include "inbound/ReceiveSequence.h"
#include "support/MailStack.h"
#include "support/TestStation.h"
#include "support/ZipWrite.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

struct InboundStation : TestStation {
    InboundStation(const MailStack &stack, int mode, quint16 popPort = 0)
    {
        // mkpath also makes missing parents, so the one entry backup/s gives both backup and the
        // folder that session.BackupDir names below.
        for (const char *dir : {"atm", "workdir1", "workdir2", "mes", "in", "backup/s"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        Station &s = station;
        s.PopHost = QStringLiteral("127.0.0.1");
        // A popPort of 0 stands for the stack's own POP port.
        s.PopPort = QString::number(popPort ? popPort : stack.popPort);
        s.UserId = QStringLiteral("bob");
        s.Password = QStringLiteral("bob-pw");
        s.DownloadMode = ChoiceAtPosition<DownloadChoice>(mode);
        s.ImportAction = ImportActionChoice::MailIn;
        s.MailInDir = path(QStringLiteral("in"));
        session.BackupDir = path(QStringLiteral("backup/s"));
    }
};

// WriteZip writes to a path, so the archive passes through a file in the station folder; it is
// removed again so that it can't be mistaken for station output.
QByteArray ZipBytes(TestStation &t, const QByteArray &name, const QByteArray &content)
{
    WriteZip(t.path(QStringLiteral("fixture.zip")), {{name, content}});
    const QByteArray bytes = t.read(QStringLiteral("fixture.zip"));
    QFile::remove(t.path(QStringLiteral("fixture.zip")));
    return bytes;
}

} // namespace

TEST(InboundMail, ModeTwoTakesOnlyZorvikMailAndBuildsMailIn)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    InboundStation t(stack, 2);
    const QByteArray fwd = "SB ALL @ WW < TE1ABC $X1\r\nTitle\r\n\xe9t\xe9 8-bit body\r\n/EX\r\n";
    stack.deliver(QStringLiteral("bob"), FixtureMail("ZORVIK - EXPORTFILE - x", "see attachment",
                                                     {{"filename=\"gate.zip\"", ZipBytes(t, "gate.out", fwd)}}));
    stack.deliver(QStringLiteral("bob"), FixtureMail("a private letter", "hello"));
    ReceiveSequence(t.station, t.station, t.session);
    EXPECT_EQ(QDir(t.path(QStringLiteral("mes"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"mes00001.txt", "totalmes.mes"}));
    // Two mails went in and one may leave: the private letter must still be on the server.
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
    EXPECT_TRUE(stack.messages(QStringLiteral("bob")).first().contains("a private letter"));
    ProcessAttachments(t.station, t.station, t.session);
    const QByteArray mailIn = t.read(QStringLiteral("in/mail.in"));
    EXPECT_TRUE(mailIn.startsWith(fwd)) << mailIn.toStdString();
}

TEST(InboundMail, ModeOneTakesEverythingAndEmptiesTheMailbox)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    InboundStation t(stack, 1);
    for (int i = 0; i < 3; ++i)
        stack.deliver(QStringLiteral("bob"), FixtureMail("mail " + QByteArray::number(i), ".dotted line\r\nend"));
    ReceiveSequence(t.station, t.station, t.session);
    // The pattern mes0* leaves totalmes.mes out of the count.
    EXPECT_EQ(QDir(t.path(QStringLiteral("mes"))).entryList({QStringLiteral("mes0*")}, QDir::Files).size(), 3);
    // POP3 doubles a dot that starts a line, so "..dotted line" travels on the wire and the client
    // has to take one dot off again.
    EXPECT_TRUE(t.read(QStringLiteral("mes/mes00001.txt")).contains("\r\n.dotted line\r\nend\r\n"));
    EXPECT_TRUE(stack.waitForCount(QStringLiteral("bob"), 0));
}

TEST(InboundMail, AWrongPasswordIsAClearError)
{
    MailStack stack({QStringLiteral("bob:bob-pw")});
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    InboundStation t(stack, 1);
    t.station.Password = QStringLiteral("not-the-password");
    try {
        ReceiveSequence(t.station, t.station, t.session);
        FAIL() << "no error";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Login refused"))) << e.what();
        // The error text must not repeat the password that was tried.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("not-the-password")));
    }
}
