/*
 * Runs sending and receiving over TLS against a local mail stack, with station folders that either
 * hold the stack's CA certificate as cacert.pem or lack it. Export files are zipped by CreateZips
 * and mailed by SendSingle, whose result is read from the memo and the files left behind;
 * ReceiveSequence is judged by its exception or the files it stores. Each loop pass builds a new
 * station, while the mail stack and its mailboxes last for the whole test.
 */
#include "OutboundStation.h"
#include "../inbound/MailFixtures.h"
#include "inbound/ReceiveSequence.h"
#include "outbound/SendSequences.h"
#include "outbound/ZipPackaging.h"
#include "support/MimeRead.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace zorvik;
using namespace zorvik::test;

// These tests listen on 465, 587 and 995: the program picks TLS by the port.
class TlsMail : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so bob's mailbox count never carries over
    // from another test.
    MailStack stack{{QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")}, true};
};

TEST_F(TlsMail, SubmissionPortsWithTlsAndLogin)
{
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    for (const quint16 port : {quint16(465), quint16(587)}) {
        OutboundStation t(stack, port);
        // The copy must be in place before the send: this file is all that separates a trusted
        // station from an untrusted one.
        QFile::copy(stack.caFile(), t.path(QStringLiteral("cacert.pem")));
        t.row(0, QStringLiteral("gate.out"), QStringLiteral("bob@localhost"), false, ExportMessages(2, 300));
        CreateZips(t.station, t.station, t.session);
        SendSingle(t.station, t.station, t.session);
        EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Message with file : gate.out delivered OK!")))
            << port << "\n"
            << t.view.memo.join('\n').toStdString();
        EXPECT_FALSE(t.exists(QStringLiteral("gate.zip")));
    }
    // One archive per port, however many messages the export file holds: two passes make two
    // mails.
    EXPECT_TRUE(stack.waitForCount(QStringLiteral("bob"), 2));
}

TEST_F(TlsMail, AnUntrustedCertificateOrAWrongPasswordSendsNothing)
{
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    struct Case {
        quint16 port;
        bool trust;
        const char *password;
        const char *error;
    };
    // The untrusted rows carry the right password, so only the certificate can stop them; the last
    // row trusts the CA, so the session gets as far as the login.
    const Case cases[] = {{465, false, "alice-pw", "certificate"},
                          {587, false, "alice-pw", "certificate"},
                          {465, true, "wrong", "Login refused"}};
    for (const Case &c : cases) {
        OutboundStation t(stack, c.port);
        if (c.trust)
            QFile::copy(stack.caFile(), t.path(QStringLiteral("cacert.pem")));
        t.station.Password = QString::fromLatin1(c.password);
        t.row(0, QStringLiteral("gate.out"), QStringLiteral("bob@localhost"), false, ExportMessages(1, 100));
        CreateZips(t.station, t.station, t.session);
        SendSingle(t.station, t.station, t.session);
        // The reason stands two memo entries below this headline. A missing headline gives -1,
        // which would point the checks below at an unrelated entry, hence the assert.
        const qsizetype error = t.view.memo.indexOf(QStringLiteral("SMTP Exception Error!"));
        ASSERT_GE(error, 0) << c.port;
        EXPECT_TRUE(t.view.memo.value(error + 2).contains(QLatin1String(c.error)))
            << c.port << ": " << t.view.memo.value(error + 2).toStdString();
        // Matters for the third row, where "wrong" is the password itself: the logged reason must
        // not repeat it.
        EXPECT_FALSE(t.view.memo.value(error + 2).contains(QStringLiteral("wrong")));
        EXPECT_TRUE(t.exists(QStringLiteral("gate.zip")));
        EXPECT_TRUE(t.exists(QStringLiteral("exp/gate.out")));
    }
    EXPECT_EQ(stack.messages(QStringLiteral("bob")).size(), 0);
}

TEST_F(TlsMail, Pop3sOnPort995)
{
    ASSERT_TRUE(stack.running()) << stack.error().toStdString();
    for (const bool trust : {false, true}) {
        TestStation t;
        QDir().mkpath(t.path(QStringLiteral("mes")));
        QDir().mkpath(t.path(QStringLiteral("atm")));
        if (trust)
            QFile::copy(stack.caFile(), t.path(QStringLiteral("cacert.pem")));
        t.station.PopHost = QStringLiteral("127.0.0.1");
        t.station.PopPort = QStringLiteral("995");
        t.station.UserId = QStringLiteral("bob");
        t.station.Password = QStringLiteral("bob-pw");
        t.station.DownloadMode = DownloadChoice::AllMail;
        stack.deliver(QStringLiteral("bob"), FixtureMail("over TLS", "secret text"));
        // Unlike SendSingle, which logs its failure to the memo, ReceiveSequence throws.
        if (!trust) {
            try {
                ReceiveSequence(t.station, t.station, t.session);
                ADD_FAILURE() << "an untrusted certificate was accepted";
            } catch (const std::exception &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("certificate"))) << e.what();
            }
            continue;
        }
        ReceiveSequence(t.station, t.station, t.session);
        // Two files, because the mail delivered in the untrusted pass was never fetched and still
        // waits beside this pass's own.
        EXPECT_EQ(QDir(t.path(QStringLiteral("mes"))).entryList({QStringLiteral("mes0*")}, QDir::Files).size(), 2);
    }
}
