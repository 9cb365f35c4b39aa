/*
 * Exercises the check that reads a station's settings files and returns what cannot be used as
 * failures carrying a file, a line and the value that was expected. The tests start from a station
 * whose files pass, overwrite one or more of them, and compare what comes back. CheckSettings
 * answers whether there is a problem at all, SettingsProblems lists them, and CheckStation sorts
 * them into station-wide, export row and environment groups. The files on disk are the shared
 * state: each call reads them again, so a test can rewrite a file or change a permission and ask
 * once more on the same station.
 */
#include "config/SettingsCheck.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

#include <unistd.h>

using namespace zorvik;
using zorvik::test::TestStation;
using namespace zorvik::test;

namespace {

// zorvik.cfg of GoodStation.
MainSettings GoodMain()
{
    MainSettings main = ServersAt(QStringLiteral("smtp.x"), QStringLiteral("pop.x"));
    main.UserId = QStringLiteral("u");
    main.UserName = QStringLiteral("n");
    main.EmailAddress = QStringLiteral("a@b.c");
    // These two directories need not exist for SettingsProblems, which judges the settings and not
    // the disk. The tests that look at the environment group put their own paths here, below the
    // station's directory.
    main.ExportDir = QStringLiteral("/srv/exp");
    main.MailInDir = QStringLiteral("/srv/in");
    return main;
}

// A station whose every settings file can be used, written as the tabs write them.
struct GoodStation : TestStation {
    // The TestStation base is constructed first, so its station directory is there when the files
    // are written. A test that changes one setting writes that file again afterwards and leaves
    // the others as they are here.
    GoodStation()
    {
        ImportSettings import;
        import.DownloadMode = DownloadChoice::ZorvikMail;
        import.ImportAction = ImportActionChoice::MailIn;
        ExtraSettings extra;
        extra.BackupDays = 3;
        ReportSettings report;
        report.SysopName = QStringLiteral("Sysop");
        report.SysopCall = QStringLiteral("ZX1ABC");
        report.BbsCall = QStringLiteral("ZX1BBS");
        report.ReportOptions[ReportOption::SendSessionLog] = true;
        // A second slot checked but with no time yet.
        AutoDialTabValues autoDial = PermanentAt({QStringLiteral("08:00"), QStringLiteral("  :  ")});
        // An empty dialEntry has to pass as well, so the good station carries one.
        autoDial.dialEntry.clear();
        SettingsFiles(station)
            .main(GoodMain())
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org")),
                      Row(QStringLiteral("fwd.out"), QStringLiteral("FRIENDS"), true)})
            .import(import)
            .extra(extra)
            .report(report)
            .autoDial(autoDial);
        // The second export row sends to FRIENDS, which is no address and so names a group file.
        // Without this file the row would be reported. The blank line between the two addresses
        // must not count as a bad address.
        write(QStringLiteral("FRIENDS.grp"), "c@y.org\r\n\r\nd@z.org\r\n");
    }
};

} // namespace

TEST(SettingsCheck, AStationWhoseFilesCanBeUsedHasNoProblem)
{
    GoodStation t;
    // The streamed text is evaluated only when the expectation fails, so first() is not called on
    // the empty list of a passing run.
    EXPECT_TRUE(SettingsProblems(t.station, t.station).isEmpty())
        << SettingsProblems(t.station, t.station).first().text().toStdString();
    // Missing optional files keep their defaults.
    TestStation empty;
    EXPECT_FALSE(CheckSettings(empty.station, empty.station).has_value());
}

// Each case replaces one file of a fresh good station and compares the first problem word for
// word. The message texts are therefore part of what is tested: rewording one in the check means
// changing its row here.
TEST(SettingsCheck, EachFileNamesItsLineAndWhatWasExpected)
{
    // Each file as a hand-edit leaves it: the bytes are what the check reads.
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
        {"export.cfg", "1\r\ngate.out\r\nb@x.org\r\n0\r\nyes\r\n",
         "export.cfg:5: row 2: the send flag must be 1 send or 0 do not send, found \"yes\""},
        {"export.cfg", "1\r\ngate.out\r\nb@x.org\r\n0\r\n1\r\nlast.out\r\n\r\n0\r\n",
         "export.cfg:7: expected an e-mail address or a group name for last.out"},
        {"FRIENDS.grp", "c@y.org\r\nnot an address\r\n",
         "FRIENDS.grp:2: expected an e-mail address, found \"not an address\""},
        {"FRIENDS.grp", "\r\n  \r\n", "FRIENDS.grp: expected at least one e-mail address"},
        {"import.cfg", "x\r\n",
         "import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK mail, found \"x\""},
        {"import.cfg", "2\r\n7\r\n",
         "import.cfg:2: import action must be 0 move the ZIP files to the directory of line 3, 1 unzip them into it or "
         "2 build MAIL.IN for the BBS, found \"7\""},
        {"extra.cfg", "many\r\n500\r\n",
         "extra.cfg:1: the days backups are kept must be a whole number from 0 (none) to 30, found \"many\""},
        {"extra.cfg", "3\r\n\r\n",
         "extra.cfg:2: the multipart part size in KB must be a whole number (25 to 9999 are used), found \"\""},
        {"extra.cfg", "3\r\n500\r\nbig\r\n",
         "extra.cfg:3: the maximum message size must be a whole number of MB from 0 (none) to 1048576, found \"big\""},
        {"extra.cfg", "3\r\n500\r\n256\r\n-1\r\n",
         "extra.cfg:4: the free-space reserve must be a whole number of MB from 0 (none) to 1048576, or empty for 1.5 "
         "times the maximum message size, found \"-1\""},
        {"report.cfg", "S\r\nC\r\nB\r\n1\r\n2\r\n",
         "report.cfg:5: report option 2 (send the sysop a copy of incoming mail) must be 1 on or 0 off, found \"2\""},
        {"autodial.cfg", "x\r\n1\r\n7\r\n",
         "autodial.cfg:1: AutoDIAL must be 0 on or 1 off (-1 none chosen), found \"x\""},
        {"autodial.cfg", "0\r\n1\r\n8\r\n",
         "autodial.cfg:3: the time must be 0 every 10, 1 every 15, 2 every 20, 3 every 30, 4 every 45, 5 every 60, 6 "
         "every 90 minutes or 7 fixed times (-1 none chosen), found \"8\""},
        {"zorvik.cfg", "\r\n25\r\npop.x\r\n110\r\n",
         "zorvik.cfg:1: expected the name or address of the SMTP server, found an empty line"},
        {"zorvik.cfg", "smtp.x\r\n25\r\n \r\n110\r\n",
         "zorvik.cfg:3: expected the name or address of the POP3 server, found an empty line"},
        {"import.cfg", "-1\r\n2\r\n",
         "import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK mail, found \"-1\""},
        {"import.cfg", "2\r\n1\r\n\r\n",
         "import.cfg:3: import action 1 (unzip) needs the directory it puts the mail in on this line, found an empty "
         "line"},
        {"import.cfg", "1\r\n0\r\n",
         "import.cfg:3: import action 0 (move the ZIP files) needs the directory it puts the mail in on this line, "
         "found an empty line"},
        {"autodial.cfg", "0\r\n1\r\n7\r\n\r\n0\r\n\r\n1\r\n25:00\r\n",
         "autodial.cfg:8: fixed time 2 must be a time of day HH:MM, found \"25:00\""},
    };
    for (const Case &c : cases) {
        // A new station for each case keeps the damage of one row out of the next.
        GoodStation t;
        t.write(QString::fromLatin1(c.file), c.content);
        const QList<Failure> all = SettingsProblems(t.station, t.station);
        // ASSERT leaves the test here when nothing was found, since first() on an empty list is
        // not allowed. The remaining cases are then not run.
        ASSERT_FALSE(all.isEmpty()) << c.problem;
        const std::optional<Failure> found = all.first();
        EXPECT_EQ(found->text(), QString::fromLatin1(c.problem));
        EXPECT_EQ(found->kind(), FailureKind::Settings);
        EXPECT_EQ(found->exitStatus(), ExitSettings);
        EXPECT_EQ(found->file(), QString::fromLatin1(c.file));
        // The bad file must still hold the same bytes after the check, so a hand-edit is not
        // repaired or normalised behind the user's back.
        EXPECT_EQ(t.read(QString::fromLatin1(c.file)), c.content) << "the check changes nothing";
    }
}

TEST(SettingsCheck, NoPopPortIsNeededWhenNothingIsFetched)
{
    GoodStation t;
    MainSettings main = GoodMain();
    main.PopHost.clear();
    main.PopPort.clear();
    ImportSettings import;
    import.DownloadMode = DownloadChoice::Nothing;
    import.ImportAction = ImportActionChoice::MailIn;
    SettingsFiles(t.station).main(main).import(import);
    EXPECT_FALSE(CheckSettings(t.station, t.station).has_value());
    import.DownloadMode = DownloadChoice::AllMail;
    // Only import.cfg is written again. The zorvik.cfg with the cleared POP3 host and port stays
    // on disk and now becomes a problem.
    SettingsFiles(t.station).import(import);
    QList<int> lines;
    for (const Failure &problem : SettingsProblems(t.station, t.station))
        lines.append(problem.line());
    EXPECT_EQ(lines, (QList<int>{3, 4})) << "a station that fetches needs the POP3 server's name and port";
}

// The files are damaged in the reverse of the expected order, so the result cannot come from the
// order in which they were written.
TEST(SettingsCheck, EveryProblemIsListedInTheOrderTheFilesAreRead)
{
    GoodStation t;
    // A word where a number belongs: no tab writes these two, a hand-edit does.
    t.write(QStringLiteral("autodial.cfg"), "x\r\n1\r\n7\r\n");
    t.write(QStringLiteral("import.cfg"), "x\r\n");
    MainSettings main = GoodMain();
    main.SmtpPort = QStringLiteral("x");
    SettingsFiles(t.station).main(main);
    QStringList files;
    for (const Failure &problem : SettingsProblems(t.station, t.station))
        files.append(problem.file());
    EXPECT_EQ(files, (QStringList{"zorvik.cfg", "import.cfg", "autodial.cfg"}));
}

TEST(SettingsCheck, AnImportThatFetchesNothingNeedsNoActionOrDirectory)
{
    GoodStation t;
    ImportSettings import;
    import.DownloadMode = DownloadChoice::Nothing;
    import.ImportAction = ImportActionChoice::NoneChosen;
    SettingsFiles(t.station).import(import);
    EXPECT_TRUE(SettingsProblems(t.station, t.station).isEmpty())
        << SettingsProblems(t.station, t.station).first().text().toStdString();
}

// One station gets problems of all three groups at once, to show that a problem in one file does
// not hide those in another and that each lands in its own group.
TEST(SettingsCheck, ProblemsAreSortedByWhatTheyStopAndAllAreListedAtOnce)
{
    GoodStation t;
    MainSettings main = GoodMain();
    main.PopPort = QStringLiteral("x");
    main.ExportDir.clear();
    // A path below the station's directory that is never created, so the setting itself is valid
    // and only the machine falls short of it.
    main.MailInDir = t.path(QStringLiteral("in"));
    SettingsFiles(t.station).main(main);
    // A send flag of 2 and words for numbers: what a hand-edit leaves, never a tab.
    t.write(QStringLiteral("export.cfg"), "1\r\ngate.out\r\nNOBODY\r\n0\r\n2\r\nfwd.out\r\nb@x.org\r\n0\r\n");
    t.write(QStringLiteral("extra.cfg"), "x\r\ny\r\n");
    // The three groups come from one call, so they describe the same state of the files.
    const StationCheck check = CheckStation(t.station, t.station);
    QStringList wide, rows;
    for (const Failure &problem : check.stationWide)
        wide.append(QStringLiteral("%1:%2").arg(problem.file()).arg(problem.line()));
    for (const Failure &problem : check.rows)
        rows.append(QStringLiteral("%1:%2").arg(problem.file()).arg(problem.line()));
    EXPECT_EQ(wide, (QStringList{"zorvik.cfg:4", "zorvik.cfg:8", "extra.cfg:1", "extra.cfg:2"}));
    EXPECT_EQ(rows, (QStringList{"export.cfg:3", "export.cfg:5"}));
    // The MAIL.IN directory does not exist yet: the machine is not ready.
    ASSERT_EQ(check.environment.size(), 1);
    EXPECT_TRUE(
        check.environment.first().text().startsWith(QStringLiteral("zorvik.cfg:9: the BBS's MAIL.IN directory ")));
    // A missing directory has the kind Local, not Settings, since the file is right and the
    // machine is not.
    EXPECT_EQ(check.environment.first().kind(), FailureKind::Local);
    EXPECT_EQ(SettingsProblems(t.station, t.station).size(), 5) << "the settings problems without the directory lines";
}

// Here the settings are right throughout and only directories and permissions change, so what is
// reported comes from the environment group alone.
TEST(SettingsCheck, TheMachineIsCheckedForWhatTheSettingsName)
{
    GoodStation t;
    for (const char *folder : {"exp", "in", "unzipped"})
        ASSERT_TRUE(QDir().mkpath(t.path(QString::fromLatin1(folder))));
    MainSettings main = GoodMain();
    main.ExportDir = t.path(QStringLiteral("exp"));
    main.MailInDir = t.path(QStringLiteral("in"));
    ImportSettings import;
    import.DownloadMode = DownloadChoice::ZorvikMail;
    import.ImportAction = ImportActionChoice::Unzip;
    import.ImportDir = t.path(QStringLiteral("unzipped"));
    SettingsFiles(t.station).main(main).import(import).exports(
        {Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org")),
         Row(QStringLiteral("fwd.out"), QStringLiteral("b@x.org"), true)});
    // Neither export file exists yet, and that is no problem: a file that is not there is not
    // reported, one that cannot be used is.
    EXPECT_TRUE(CheckStation(t.station, t.station).environment.isEmpty())
        << CheckStation(t.station, t.station).environment.first().text().toStdString();
    // The checks above hold for root as well, so the skip comes after them. Permission bits do not
    // stop root, and the rows below would find nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads and writes every file: the permission rows need another user";

    struct Case {
        const char *what;
        // Brings about the fault on the shared station. Nothing is undone between cases, so the
        // faults pile up and the order of the rows matters.
        std::function<void()> make;
        const char *starts;
    };
    const Case cases[] = {
        {"export file without read permission",
         [&] {
             // The row says gate.out and the file on disk is GATE.OUT. The problem is found only
             // if the check matches export file names without regard to case.
             t.write(QStringLiteral("exp/GATE.OUT"), "x");
             QFile::setPermissions(t.path(QStringLiteral("exp/GATE.OUT")), QFileDevice::WriteOwner);
         },
         "export.cfg:2: the export file "},
        {"multipart export file read-only",
         [&] {
             // This row has the multipart flag set, and for such a row reading alone is not
             // enough. The file has to be created before the later case takes the write permission
             // from the directory.
             t.write(QStringLiteral("exp/fwd.out"), "x");
             QFile::setPermissions(t.path(QStringLiteral("exp/fwd.out")), QFileDevice::ReadOwner);
         },
         "export.cfg:6: the export file "},
        {"export directory read-only",
         [&] { QFile::setPermissions(t.path(QStringLiteral("exp")), QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
         "zorvik.cfg:8: the BBS's export directory "},
        {"MAIL.IN directory missing", [&] { QDir(t.path(QStringLiteral("in"))).removeRecursively(); },
         "zorvik.cfg:9: the BBS's MAIL.IN directory "},
        {"import directory missing", [&] { QDir(t.path(QStringLiteral("unzipped"))).removeRecursively(); },
         "import.cfg:3: the import directory "},
    };
    for (const Case &c : cases) {
        c.make();
        QStringList found;
        for (const Failure &problem : CheckStation(t.station, t.station).environment)
            found.append(problem.text());
        // Searches the whole list and not its first entry, because the faults of the earlier cases
        // are still reported.
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                [&](const QString &text) { return text.startsWith(QString::fromLatin1(c.starts)); }))
            << c.what << ": " << found.join(QLatin1Char('\n')).toStdString();
    }
    // A single row reads its file: read permission alone is enough, the
    // BBS may keep it 0644 and owned by itself.
    QFile::setPermissions(t.path(QStringLiteral("exp")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(t.path(QStringLiteral("exp/GATE.OUT")), QFileDevice::ReadOwner);
    QFile::setPermissions(t.path(QStringLiteral("exp/fwd.out")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // GATE.OUT is now read-only and still passes, while fwd.out needed its write permission back.
    // The two directories were removed in the loop and not made again, hence 2.
    EXPECT_EQ(CheckStation(t.station, t.station).environment.size(), 2)
        << "only the MAIL.IN and import directories are left";
}
