#include "config/SettingsCheck.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// A station whose every settings file can be used.
struct GoodStation : TestStation {
    GoodStation()
    {
        write(QStringLiteral("zorvik.cfg"), "smtp.x\r\n25\r\npop.x\r\n110\r\nu\r\nn\r\na@b.c\r\n/srv/exp\r\n/srv/in\r\n\r\n");
        write(QStringLiteral("export.cfg"), "1\r\ngate.out\r\nb@x.org\r\n0\r\n1\r\nfwd.out\r\nFRIENDS\r\n1\r\n");
        write(QStringLiteral("FRIENDS.grp"), "c@y.org\r\n\r\nd@z.org\r\n");
        write(QStringLiteral("import.cfg"), "2\r\n2\r\n\r\n");
        write(QStringLiteral("extra.cfg"), "3\r\n500\r\n");
        write(QStringLiteral("report.cfg"), "Sysop\r\nZX1ABC\r\nZX1BBS\r\n1\r\n0\r\n");
        write(QStringLiteral("autodial.cfg"), "0\r\n1\r\n7\r\n\r\n1\r\n08:00\r\n1\r\n  :  \r\n0\r\n\r\n");
    }
};

} // namespace

TEST(SettingsCheck, AStationWhoseFilesCanBeUsedHasNoProblem)
{
    GoodStation t;
    EXPECT_TRUE(SettingsProblems(t.station).isEmpty()) << SettingsProblems(t.station).first().text().toStdString();
    // Missing optional files keep their defaults.
    TestStation empty;
    EXPECT_FALSE(CheckSettings(empty.station).has_value());
}

TEST(SettingsCheck, EachFileNamesItsLineAndWhatWasExpected)
{
    struct Case {
        const char *file;
        QByteArray content;
        const char *problem;
    };
    const Case cases[] = {
        {"zorvik.cfg", "smtp.x\r\nsmtp\r\npop.x\r\n110\r\n",
         "zorvik.cfg:2: expected the SMTP port, a whole number from 1 to 65535, found \"smtp\""},
        {"zorvik.cfg", "smtp.x\r\n25\r\npop.x\r\n99999\r\n",
         "zorvik.cfg:4: expected the POP port, a whole number from 1 to 65535, found \"99999\""},
        {"export.cfg", "1\r\ngate.out\r\nNOBODY\r\n0\r\n",
         "export.cfg:3: expected an e-mail address or the name of a group file, but NOBODY.grp cannot be read"},
        {"export.cfg", "1\r\ngate.out\r\nb@x.org\r\n0\r\nyes\r\n", "export.cfg:5: expected 0 or 1, found \"yes\""},
        {"export.cfg", "1\r\ngate.out\r\nb@x.org\r\n0\r\n1\r\nlast.out\r\n\r\n0\r\n",
         "export.cfg:7: expected an e-mail address or a group name for last.out"},
        {"FRIENDS.grp", "c@y.org\r\nnot an address\r\n",
         "FRIENDS.grp:2: expected an e-mail address, found \"not an address\""},
        {"FRIENDS.grp", "\r\n  \r\n", "FRIENDS.grp: expected at least one e-mail address"},
        {"import.cfg", "x\r\n", "import.cfg:1: expected a whole number from -1 to 2, found \"x\""},
        {"import.cfg", "2\r\n7\r\n", "import.cfg:2: expected a whole number from -1 to 2, found \"7\""},
        {"import.cfg", "1\r\n1\r\n\r\n",
         "import.cfg:3: expected the directory the attachments are unpacked into, found an empty line"},
        {"import.cfg", "0\r\n0\r\n",
         "import.cfg:3: expected the directory the attachments are moved into, found an empty line"},
        {"extra.cfg", "many\r\n500\r\n", "extra.cfg:1: expected a whole number from 0 to 30, found \"many\""},
        {"extra.cfg", "3\r\n\r\n", "extra.cfg:2: expected a whole number, found \"\""},
        {"extra.cfg", "3\r\n500\r\nbig\r\n", "extra.cfg:3: expected a whole number from 0 to 1048576, found \"big\""},
        {"extra.cfg", "3\r\n500\r\n256\r\n-1\r\n",
         "extra.cfg:4: expected a whole number from 0 to 1048576, found \"-1\""},
        {"report.cfg", "S\r\nC\r\nB\r\n1\r\n2\r\n", "report.cfg:5: expected 0 or 1, found \"2\""},
        {"autodial.cfg", "x\r\n1\r\n7\r\n", "autodial.cfg:1: expected a whole number from -1 to 1, found \"x\""},
        {"autodial.cfg", "0\r\n1\r\n8\r\n", "autodial.cfg:3: expected a whole number from -1 to 7, found \"8\""},
        {"autodial.cfg", "0\r\n1\r\n7\r\n\r\n0\r\n\r\n1\r\n25:00\r\n",
         "autodial.cfg:8: expected a time of day HH:MM, found \"25:00\""},
    };
    for (const Case &c : cases) {
        GoodStation t;
        t.write(QString::fromLatin1(c.file), c.content);
        const QList<Failure> problems = SettingsProblems(t.station);
        ASSERT_FALSE(problems.isEmpty()) << c.problem;
        const std::optional<Failure> found = problems.first();
        // One export row's problem stops that row only: a session runs the rest.
        const bool row = QByteArray(c.file) == "export.cfg" || QByteArray(c.file).endsWith(".grp");
        EXPECT_EQ(CheckSettings(t.station).has_value(), !row) << c.problem;
        ASSERT_EQ(ExportRowProblems(t.station).size(), row ? 1 : 0) << c.problem;
        if (row) {
            EXPECT_EQ(ExportRowProblems(t.station).first().text(), QString::fromLatin1(c.problem));
        }
        EXPECT_EQ(found->text(), QString::fromLatin1(c.problem));
        EXPECT_EQ(found->kind(), FailureKind::Settings);
        EXPECT_EQ(found->exitStatus(), ExitSettings);
        EXPECT_EQ(found->file(), QString::fromLatin1(c.file));
        EXPECT_EQ(t.read(QString::fromLatin1(c.file)), c.content) << "the check changes nothing";
    }
}

TEST(SettingsCheck, NoPopPortIsNeededWhenNothingIsFetched)
{
    GoodStation t;
    t.write(QStringLiteral("zorvik.cfg"), "smtp.x\r\n25\r\n\r\n\r\n");
    t.write(QStringLiteral("import.cfg"), "0\r\n2\r\n");
    EXPECT_FALSE(CheckSettings(t.station).has_value());
    t.write(QStringLiteral("import.cfg"), "1\r\n2\r\n");
    ASSERT_TRUE(CheckSettings(t.station).has_value());
    EXPECT_EQ(CheckSettings(t.station)->line(), 4);
}

TEST(SettingsCheck, EveryProblemIsListedInTheOrderTheFilesAreRead)
{
    GoodStation t;
    t.write(QStringLiteral("autodial.cfg"), "x\r\n1\r\n7\r\n");
    t.write(QStringLiteral("import.cfg"), "x\r\n2\r\n");
    t.write(QStringLiteral("zorvik.cfg"), "smtp.x\r\nx\r\npop.x\r\n110\r\n");
    QStringList files;
    for (const Failure &problem : SettingsProblems(t.station))
        files.append(problem.file());
    EXPECT_EQ(files, (QStringList{"zorvik.cfg", "import.cfg", "autodial.cfg"}));
}
