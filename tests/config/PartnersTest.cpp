/*
 * Checks how partners.cfg becomes the list of accepted senders. ParsePartners turns each used line
 * into an address with an optional public key, find looks an address up without regard to case,
 * and ReadPartners does the same from a directory. An empty list accepts every sender, so a bad
 * line or an unreadable file has to end in a Settings Failure and must not pass for an empty list.
 */
#include "config/Partners.h"
#include "platform/Failure.h"
#include "platform/StationKey.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zorvik;

namespace {

// Made anew in each run; the tests need well-formed key text, not a particular key.
const QString Key = PublicKeyText(GenerateStationKey().publicKey);

// The line counts from one and includes comments and empty lines.
struct BadCase {
    QStringList lines;
    int line;
    const char *problem;
};

} // namespace

TEST(Partners, ReadsAddressesAndKeysSkippingCommentsAndBlankLines)
{
    const PartnerList list =
        ParsePartners({QStringLiteral("# who may send traffic"), QString(), QStringLiteral("  "),
                       QStringLiteral("Bob@Example.org ") + Key, QStringLiteral("\tcarol@example.net  ")},
                      QStringLiteral("partners.cfg"));
    ASSERT_EQ(list.partners.size(), 2);
    EXPECT_FALSE(list.acceptsAll());
    const Partner *bob = list.find(QStringLiteral("bob@EXAMPLE.ORG"));
    ASSERT_NE(bob, nullptr);
    // The key is held in decoded form, so the text has to be parsed before the two can be
    // compared.
    EXPECT_EQ(bob->publicKey, *ParsePublicKeyText(Key));
    const Partner *carol = list.find(QStringLiteral("Carol@example.net"));
    ASSERT_NE(carol, nullptr);
    // An address without a key is a full entry; its empty publicKey is what tells it apart.
    EXPECT_TRUE(carol->publicKey.isEmpty());
    EXPECT_EQ(list.find(QStringLiteral("carol@example.org")), nullptr);
    EXPECT_EQ(list.find(QString()), nullptr);
}

TEST(Partners, OnlyCommentsOrNoFileAcceptEverySender)
{
    EXPECT_TRUE(
        ParsePartners({QStringLiteral("# nobody yet"), QString()}, QStringLiteral("partners.cfg")).acceptsAll());
    QTemporaryDir dir;
    EXPECT_TRUE(ReadPartners(dir.path()).acceptsAll());
}

TEST(Partners, AnUnusableLineIsASettingsFailureNamingFileAndLine)
{
    const QList<BadCase> cases = {
        {{QStringLiteral("# ok"), QStringLiteral("not-an-address")}, 2, "is not an e-mail address"},
        {{QStringLiteral("@example.org")}, 1, "is not an e-mail address"},
        {{QStringLiteral("bob@")}, 1, "is not an e-mail address"},
        {{QStringLiteral("<bob@example.org>")}, 1, "is not an e-mail address"},
        {{QStringLiteral("bob@example.org ed25519:AAAA")}, 1, "is not a public key"},
        {{QStringLiteral("bob@example.org ") + Key.mid(8)}, 1, "is not a public key"},
        {{QStringLiteral("bob@example.org ") + Key + QStringLiteral(" extra")}, 1, "one address and at most one key"},
        {{QStringLiteral("bob@example.org"), QString(), QStringLiteral("BOB@example.org ") + Key}, 3, "listed twice"},
    };
    for (const BadCase &c : cases) {
        try {
            ParsePartners(c.lines, QStringLiteral("partners.cfg"));
            ADD_FAILURE() << "taken: " << c.lines.join(QLatin1Char('|')).toStdString();
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Settings);
            EXPECT_EQ(failure.exitStatus(), ExitSettings);
            EXPECT_EQ(failure.file(), QStringLiteral("partners.cfg"));
            EXPECT_EQ(failure.line(), c.line) << c.problem;
            EXPECT_TRUE(failure.text().startsWith(QStringLiteral("partners.cfg:%1: ").arg(c.line)))
                << failure.text().toStdString();
            EXPECT_TRUE(failure.text().contains(QLatin1String(c.problem))) << failure.text().toStdString();
        }
    }
}

TEST(Partners, AFileThatCannotBeReadNeverMeansEverySender)
{
    // A partners.cfg that is there but cannot be read (here a folder of
    // that name) stops the session rather than letting every sender in.
    QTemporaryDir dir;
    // A folder cannot be read as a file by any user, whereas removed read permission would not
    // stop a test run as root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("partners.cfg")));
    try {
        ReadPartners(dir.path());
        ADD_FAILURE() << "read as an empty list";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Settings);
    }
}
