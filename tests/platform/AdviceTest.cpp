// Every common failure text the program writes is matched to its advice,
// and each advice says where to act.
#include "platform/Advice.h"
#include "platform/LineTransport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zorvik;

namespace {

// One failure text with the reply code that came with it and the advice it must lead to.
struct Case {
    const char *text;
    // The server's numeric reply code, 0 where the failure has none, as for POP3 answers and local
    // errors.
    int reply;
    FailureCase expected;
    const char *adviceHolds; // a word the advice must contain
};

} // namespace

TEST(Advice, TheFailureTextsOfTheProgramFindTheirAdvice)
{
    // Shared by the transport failures below, which build their texts around the host and port.
    const QString peer = QStringLiteral("smtp.example.org:587");
    // The texts are written out in full because matching works on the wording: a reworded message
    // in the program needs its row changed here too. The last row is a 451 without a known cause,
    // which must stay without advice instead of getting a misleading one.
    const Case cases[] = {
        {"export.cfg:7: expected an e-mail address or the name of a group file, but nobody here.grp cannot be read", 0,
         FailureCase::SettingsLine, "--check-config"},
        {"ZORVIK_TIME_LIMITS:0: expected answer=S", 0, FailureCase::SettingsLine, "--check-config"},
        {"The certificate of smtp.example.org:465 was not accepted: The certificate is self-signed, and untrusted", 0,
         FailureCase::Certificate, "cacert.pem"},
        {"Login refused by smtp.example.org:587: 535 5.7.8 Error: authentication failed", 535,
         FailureCase::LoginRefused, "app password"},
        {"Login refused by pop.example.org:110: -ERR [AUTH] Authentication failed.", 0, FailureCase::LoginRefused,
         "Settings tab"},
        {"Every recipient was refused by smtp.example.org:25: 554 5.7.1 <b@x.org>: Relay access denied", 554,
         FailureCase::RelayDenied, "587"},
        {"Message refused by smtp.example.org:25: 552 5.2.2 Mailbox full", 552, FailureCase::MailboxFull, "quota"},
        {"Cannot write /st/mes/1.mes: No space left on device", 0, FailureCase::DiskFull, "EXTRA"},
        {"refused: MAIL.IN not yet imported by the BBS", 0, FailureCase::BbsLock, "mail.lck"},
        {"Timed out after 60 s waiting for the server's answer (smtp.example.org:587)", 0, FailureCase::TimedOut,
         "Test"},
        {"Message refused by smtp.example.org:25: 451 4.3.0 try later", 451, FailureCase::None, ""},
    };
    // Each row is checked twice, through the case and through the advice text, so a right case
    // with a wrong sentence in the table still shows up. The row's text is printed with a
    // mismatch, since the loop goes on after one.
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(FailureCaseOf(text, c.reply), c.expected) << c.text;
        const QString advice = AdviceFor(text, c.reply);
        // Advice is empty exactly when the case is None, which lets a caller use emptiness as the
        // sign that there is nothing to suggest.
        EXPECT_EQ(advice.isEmpty(), c.expected == FailureCase::None) << c.text;
        EXPECT_TRUE(advice.contains(QLatin1String(c.adviceHolds))) << c.text << " -> " << advice.toStdString();
    }
    // The transport's own texts, as every connection writes them.
    EXPECT_EQ(FailureCaseOf(TransportFailure::refused(peer).text()), FailureCase::Refused);
    // These texts come from the TransportFailure factories and not from literals, so a change of
    // their wording that the matcher no longer recognises fails here.
    EXPECT_EQ(FailureCaseOf(TransportFailure::hostNotFound(peer).text()), FailureCase::HostNotFound);
    EXPECT_EQ(FailureCaseOf(TransportFailure::idle(peer, QStringLiteral("the server's answer"), 60000).text()),
              FailureCase::TimedOut);
    EXPECT_EQ(
        FailureCaseOf(TransportFailure::lost(peer, QStringLiteral("the connection"), QStringLiteral("reset")).text()),
        FailureCase::Lost);
    EXPECT_EQ(FailureCaseOf(TransportFailure::sessionDeadline(peer, QStringLiteral("x"), 1000).text()),
              FailureCase::TimedOut);
}

// Walks the advice table itself: no case may appear twice, and each entry needs a name and an
// advice that ends with a full stop.
TEST(Advice, EveryCaseHasOneEntryWithASentence)
{
    QList<FailureCase> seen;
    for (const AdviceEntry &entry : AdviceTable()) {
        EXPECT_FALSE(seen.contains(entry.failure)) << entry.name.toStdString();
        seen.append(entry.failure);
        EXPECT_FALSE(entry.name.isEmpty());
        EXPECT_TRUE(entry.advice.endsWith(QLatin1Char('.'))) << entry.advice.toStdString();
    }
    // Eleven is the number of distinct cases the test above expects, eight from its rows and
    // Refused, HostNotFound and Lost from the transport. A new case needs its table entry and a
    // higher count here.
    EXPECT_EQ(seen.size(), 11);
    EXPECT_FALSE(seen.contains(FailureCase::None));
}
