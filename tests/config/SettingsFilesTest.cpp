/*
 * Tests the functions that read and write a station's settings files, at the level of single lines
 * and bytes. Most tests put bytes into the directory of a TestStation, call a reader, and compare
 * the station's fields, the memo lines and the refreshed pages; others call a writer and compare
 * the file. The formats hold one value a line, ended by CR LF, and the position of a line gives
 * its meaning. Several tests therefore pin what happens to a line that is missing, empty or
 * malformed, and whether a failed read leaves the station as it was. The last test covers what the
 * writers share: how a file is replaced.
 */
#include "config/AutoDialSave.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/GroupFiles.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/SettingsCheck.h"
#include "config/ReportSettings.h"
#include "core/Error.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

using namespace zorvik;
using zorvik::test::TestStation;

// The readers and writers themselves: their files are written and compared
// byte by byte (short files, odd flags, bad numbers), since the bytes are
// the format under test; the settings builder writes through these writers.

namespace {

QStringList MainValues(const Station &s)
{
    return {s.SmtpHost, s.SmtpPort,     s.PopHost,   s.PopPort,   s.UserId,
            s.UserName, s.EmailAddress, s.ExportDir, s.MailInDir, s.Password};
}

// Ends each line with CR LF, the last one too, and encodes as Latin-1.
QByteArray Lines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

} // namespace

// Without a file the station keeps its values and no page is refreshed, but MainSettingsRead is
// set all the same. The flag therefore says that reading was tried, not that a file was found.
TEST(MainSettings, MissingFileOnlySetsTheFlag)
{
    TestStation t;
    t.station.SmtpHost = QStringLiteral("kept");
    ReadMainSettings(t.station, t.station);
    EXPECT_TRUE(t.station.MainSettingsRead);
    EXPECT_EQ(t.station.SmtpHost, QStringLiteral("kept"));
    EXPECT_TRUE(t.view.refreshed.isEmpty());
}

TEST(MainSettings, ShortFileEmptiesTheMissingSettings)
{
    TestStation t;
    t.station.Password = QStringLiteral("old");
    t.station.MailInDir = QStringLiteral("old");
    t.write(QStringLiteral("zorvik.cfg"), "smtp.example\r\n25\r\npop.example\r\n");
    ReadMainSettings(t.station, t.station);
    EXPECT_EQ(MainValues(t.station), (QStringList{"smtp.example", "25", "pop.example", "", "", "", "", "", "", ""}));
    EXPECT_EQ(t.view.refreshed, QList<Page>{Page::Settings});
}

// Leading and trailing blanks belong to the value, so neither the writer nor the reader may trim
// them; this includes the blanks around the password.
TEST(MainSettings, SaveAndReadKeepBlanksAndProtectThePassword)
{
    TestStation t;
    const QStringList values{" smtp.host ", "25 ",   "pop",       "110",         "user",
                             "Velko Z",     "a@b.c", "/srv/fbb ", "/srv/fbb/in", " s3cret "};
    Station &s = t.station;
    s.SmtpHost = values[0];
    s.SmtpPort = values[1];
    s.PopHost = values[2];
    s.PopPort = values[3];
    s.UserId = values[4];
    s.UserName = values[5];
    s.EmailAddress = values[6];
    s.ExportDir = values[7];
    s.MailInDir = values[8];
    s.Password = values[9];
    SaveMainSettings(s, s);

    const QStringList lines = QString::fromLatin1(t.read(QStringLiteral("zorvik.cfg"))).split(QStringLiteral("\r\n"));
    // Splitting at CR LF leaves an empty piece after the last line, which makes 11.
    ASSERT_EQ(lines.size(), 11); // ten lines, each ended by CR LF
    EXPECT_EQ(lines.mid(0, 9), values.mid(0, 9));
    EXPECT_FALSE(lines[9].contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(t.secrets.isProtected(lines[9]));

    // These three can only come back from the file: the first line, the ninth and the protected
    // tenth. The other fields still hold their values from before the save.
    for (QString *v : {&s.SmtpHost, &s.Password, &s.MailInDir})
        v->clear();
    ReadMainSettings(s, s);
    EXPECT_EQ(MainValues(s), values);
}

TEST(MainSettings, PasswordInTheClearIsReadThenProtectedOnSave)
{
    TestStation t;
    t.write(QStringLiteral("zorvik.cfg"), Lines({"h", "25", "p", "110", "u", "n", "e", "/x/y", "/x/z", "clear-pw"}));
    ReadMainSettings(t.station, t.station);
    EXPECT_EQ(t.station.Password, QStringLiteral("clear-pw"));
    SaveMainSettings(t.station, t.station);
    EXPECT_FALSE(t.read(QStringLiteral("zorvik.cfg")).contains("clear-pw"));
    // Clearing the field first proves that the second read recovers the password from the
    // protected line.
    t.station.Password.clear();
    ReadMainSettings(t.station, t.station);
    EXPECT_EQ(t.station.Password, QStringLiteral("clear-pw"));
}

TEST(MainSettings, APasswordProtectedByAnotherKeyIsNotSetAndNotLogged)
{
    TestStation t;
    QTemporaryDir otherKeys;
    // A second store with its own key file makes a line that looks properly protected but cannot
    // be opened with the key of the test station.
    SodiumSecretStore other(otherKeys.filePath(QStringLiteral("other.key")));
    const QString foreign = other.protect(QStringLiteral("their-secret"));
    t.write(QStringLiteral("zorvik.cfg"), Lines({"h", "25", "p", "110", "u", "n", "e", "/x/y", "/x/z", foreign}));
    t.station.Password = QStringLiteral("before");
    ReadMainSettings(t.station, t.station);
    EXPECT_TRUE(t.station.Password.isEmpty());
    // The first memo line belongs to the reading itself, the second is the warning. The read does
    // not throw: the other settings are still wanted, and only the password is emptied, so the
    // value "before" must go as well.
    EXPECT_EQ(t.view.memo.size(), 2);
    EXPECT_TRUE(t.view.memo.at(1).startsWith(QStringLiteral("WARNING: The password on line 10 of zorvik.cfg")));
    EXPECT_TRUE(t.view.memo.at(1).contains(QStringLiteral("zorvik --station ") + t.station.AppDir +
                                           QStringLiteral(" --set-password")));
    const QByteArray log = t.read(QStringLiteral("zorvik.log"));
    EXPECT_FALSE(log.contains("their-secret"));
    // The protected form is kept out of the log just like the password itself.
    EXPECT_FALSE(log.contains(foreign.toLatin1()));
    // A damaged protected line is no password either.
    t.write(QStringLiteral("zorvik.cfg"),
            Lines({"h", "25", "p", "110", "u", "n", "e", "/x/y", "/x/z", foreign.left(20) + "!!"}));
    ReadMainSettings(t.station, t.station);
    EXPECT_TRUE(t.station.Password.isEmpty());
}

// Eight lines fill two rows. The third row has no lines in the file, so its old name must be
// replaced by an empty one.
TEST(ExportTable, ReadsFourLinesARowAndShortFilesGiveEmptyFields)
{
    TestStation t;
    t.write(QStringLiteral("export.cfg"), Lines({"1", "GATE.OUT", "b@x.org", "0", " 1", "FWD.A", "FRIENDS", "1"}));
    t.station.ExportTable[2].ExportFile = QStringLiteral("old");
    ReadExportCfg(t.station, t.station);
    EXPECT_EQ(t.station.ExportTable[0].ExportActive, QStringLiteral("1"));
    EXPECT_EQ(t.station.ExportTable[0].ExportFile, QStringLiteral("GATE.OUT"));
    EXPECT_EQ(t.station.ExportTable[0].ExportTo, QStringLiteral("b@x.org"));
    EXPECT_EQ(t.station.ExportTable[1].ExportActive, QStringLiteral(" 1")); // loads unchanged
    EXPECT_EQ(t.station.ExportTable[1].ExportTo, QStringLiteral("FRIENDS"));
    EXPECT_EQ(t.station.ExportTable[2].ExportFile, QString());
}

// The writer takes its input from two places: the two flags of a row from the station's table, the
// file name and recipient from the grid texts passed in. "in-table" and "x" must therefore not
// reach the file.
TEST(ExportTable, WritesFlagsFromTheTableAndTextsFromTheGrid)
{
    TestStation t;
    t.station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("in-table"), QStringLiteral("x"),
                                QStringLiteral("1")};
    // Only an exact "1" is written as 1. The flag with a leading blank and the "2" both become 0,
    // even though the reader loads such flags unchanged.
    t.station.ExportTable[1] = {QStringLiteral(" 1"), {}, {}, QStringLiteral("2")};
    ExportGridTexts grid;
    grid[0] = {QStringLiteral("GATE.OUT"), QStringLiteral("b@x.org")};
    WriteExportCfg(t.station, t.station, grid);
    const QStringList lines = QString::fromLatin1(t.read(QStringLiteral("export.cfg"))).split(QStringLiteral("\r\n"));
    // 100 rows of four lines give 400, plus the empty piece after the last CR LF. Unused rows are
    // written too, so the file always has the same length.
    ASSERT_EQ(lines.size(), 401);
    EXPECT_EQ(lines.mid(0, 8), (QStringList{"1", "GATE.OUT", "b@x.org", "1", "0", "", "", "0"}));
    // Row 100 begins at index 99 * 4 = 396 with its active flag.
    EXPECT_EQ(lines[396], QStringLiteral("0"));
    // The table keeps its own file name until the next read.
    EXPECT_EQ(t.station.ExportTable[0].ExportFile, QStringLiteral("in-table"));
}

// Only an exact "0" turns into "1"; anything else, including an empty flag or " 0", becomes "0".
// An odd flag is thus switched off by the first toggle and on by the second.
TEST(ExportTable, FlagToggle)
{
    const std::pair<const char *, const char *> cases[] = {{"0", "1"}, {"1", "0"}, {"", "0"}, {"2", "0"}, {" 0", "0"}};
    for (const auto &[before, after] : cases) {
        QString flag = QString::fromLatin1(before);
        ToggleExportFlag(flag);
        EXPECT_EQ(flag, QString::fromLatin1(after)) << before;
    }
}

// The choice "none" is stored as -1 and the reader takes it back without an error, although the
// settings check refuses -1 as a download mode.
TEST(ImportSettings, SavedWithNothingChosenWritesMinusOnes)
{
    TestStation t;
    SaveImportSettings(t.station, t.station, DownloadChoice::NoneChosen, ImportActionChoice::NoneChosen,
                       QStringLiteral("/SRV/IN"));
    EXPECT_EQ(t.read(QStringLiteral("import.cfg")), QByteArray("-1\r\n-1\r\n/SRV/IN\r\n"));
    EXPECT_EQ(t.station.DownloadMode, DownloadChoice::NoneChosen);
    EXPECT_EQ(t.station.ImportAction, ImportActionChoice::NoneChosen);
    // Saving writes no memo line, so the entries looked at after the read come from the read
    // alone. value(1) gives an empty string if there is no such entry, which fails the comparison
    // without a crash.
    EXPECT_TRUE(t.view.memo.isEmpty());
    ReadImportSettings(t.station, t.station);
    EXPECT_EQ(t.view.memo.value(1), QStringLiteral("Reading Import Config-file"));
}

TEST(ImportSettings, BadNumberNamesFileAndLineAndKeepsTheSettings)
{
    TestStation t;
    t.station.DownloadMode = DownloadChoice::AllMail;
    t.station.ImportDir = QStringLiteral("KEEP");
    t.write(QStringLiteral("import.cfg"), "2\r\nzwei\r\n/X\r\n");
    try {
        ReadImportSettings(t.station, t.station);
        // FAIL leaves the test at once, so a read that wrongly succeeds does not go on to the
        // comparisons below.
        FAIL() << "no error for a bad number";
    } catch (const ZorvikError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("import.cfg:2: expected a whole number, found \"zwei\""));
    }
    EXPECT_EQ(t.station.DownloadMode, DownloadChoice::AllMail);
    EXPECT_EQ(t.station.ImportDir, QStringLiteral("KEEP"));
}

// A missing line is not a bad one: the absent action reads as 0, which is Move, and the absent
// directory as empty. The old directory does not survive.
TEST(ImportSettings, AFileEndingBeforeANumberGivesZero)
{
    TestStation t;
    t.station.ImportDir = QStringLiteral("OLD");
    t.write(QStringLiteral("import.cfg"), "2\r\n");
    ReadImportSettings(t.station, t.station);
    EXPECT_EQ(t.station.DownloadMode, DownloadChoice::ZorvikMail);
    EXPECT_EQ(t.station.ImportAction, ImportActionChoice::Move);
    EXPECT_EQ(t.station.ImportDir, QString());
}

TEST(ReportSettings, OnlyAnExactOneChecksAnOption)
{
    TestStation t;
    t.write(QStringLiteral("report.cfg"), "Velko\r\nZX1ABC\r\nZX3ABC\r\n1 \r\n1\r\n0\r\n");
    ReadReportSettings(t.station, t.station);
    EXPECT_EQ(t.station.SysopName, QStringLiteral("Velko"));
    EXPECT_EQ(t.station.BbsCall, QStringLiteral("ZX3ABC"));
    EXPECT_FALSE(t.station.ReportOptions[ReportOption::SendSessionLog]);
    EXPECT_TRUE(t.station.ReportOptions[ReportOption::SendMailCopy]);
    EXPECT_FALSE(t.station.ReportOptions[9]);
    t.station.ReportOptions[9] = true;
    SaveReportSettings(t.station, t.station);
    // Three names and ten options make 13 lines whatever the length of the file that was read.
    // Index 9, set just before the save, is the last of them.
    EXPECT_EQ(t.read(QStringLiteral("report.cfg")),
              QByteArray("Velko\r\nZX1ABC\r\nZX3ABC\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n"));
}

// The part size is clamped to 25 and 9999 on reading. The days are not: 45 is loaded as it stands,
// while the settings check allows at most 30.
TEST(ExtraSettings, ValuesDefaultsAndClamping)
{
    struct Case {
        const char *file; // nullptr: no file
        int days;
        int size;
    };
    const Case cases[] = {
        {nullptr, 0, 500}, {"45\r\n20000\r\n", 45, 9999}, {"7\r\n10\r\n", 7, 25}, {"3\r\n800\r\n", 3, 800}};
    for (const Case &c : cases) {
        TestStation t;
        // A value no case expects, so a read that leaves the field alone is noticed. Even without
        // a file the days must go back to 0.
        t.station.BackupDays = 99;
        if (c.file)
            t.write(QStringLiteral("extra.cfg"), c.file);
        ReadExtraSettings(t.station, t.station);
        EXPECT_EQ(t.station.BackupDays, c.days) << (c.file ? c.file : "no file");
        EXPECT_EQ(t.station.MultipartSizeKB, c.size) << (c.file ? c.file : "no file");
        EXPECT_EQ(t.view.memo.size(), c.file ? 2 : 0);
        // The page is refreshed with or without a file, unlike the main settings, where a missing
        // file refreshes nothing.
        EXPECT_EQ(t.view.refreshed, QList<Page>{Page::Extra});
    }
}

TEST(ExtraSettings, AnEmptyLineIsABadNumber)
{
    TestStation t;
    t.station.MultipartSizeKB = 700;
    t.write(QStringLiteral("extra.cfg"), "5\r\n\r\n");
    EXPECT_THROW(ReadExtraSettings(t.station, t.station), ZorvikError);
    EXPECT_EQ(t.station.MultipartSizeKB, 700);
    EXPECT_EQ(t.station.BackupDays, 0);
}

// The writer stores the four numbers it is given and does not touch the station. Its fields still
// hold their defaults afterwards and take the new values only with the next read.
TEST(ExtraSettings, SaveWritesTheTabValuesOnly)
{
    TestStation t;
    SaveExtraSettings(t.station, 12, 100, 64, 0);
    EXPECT_EQ(t.read(QStringLiteral("extra.cfg")), QByteArray("12\r\n100\r\n64\r\n0\r\n"));
    EXPECT_EQ(t.view.memo.value(1), QStringLiteral("Creating Extra configfile"));
    EXPECT_EQ(t.station.BackupDays, 0);
    EXPECT_EQ(t.station.MultipartSizeKB, 500);
    EXPECT_EQ(t.station.MaxMessageMB, MaxMessageMBDefault);
}

// The two lines after backup days and part size are optional: a file of two
// lines keeps 256 MB and a reserve of 1.5 times that; 0 means none.
TEST(ExtraSettings, MaximumMessageSizeAndReserve)
{
    const struct {
        const char *file;
        int maxMB;
        int reserveMB;
        qint64 reserveBytes;
    } rows[] = {
        {"1\r\n500\r\n", 256, 384, 384LL << 20},       {"1\r\n500\r\n10\r\n", 10, 15, 15LL << 20},
        {"1\r\n500\r\n10\r\n3\r\n", 10, 3, 3LL << 20}, {"1\r\n500\r\n0\r\n0\r\n", 0, 0, 0},
        {"1\r\n500\r\n\r\n7\r\n", 256, 7, 7LL << 20},
    };
    for (const auto &row : rows) {
        TestStation t;
        t.write(QStringLiteral("extra.cfg"), row.file);
        ReadExtraSettings(t.station, t.station);
        EXPECT_EQ(t.station.MaxMessageMB, row.maxMB) << row.file;
        EXPECT_EQ(t.station.reserveMB(), row.reserveMB) << row.file;
        EXPECT_EQ(t.station.reserveBytes(), row.reserveBytes) << row.file;
        // The cast comes before the shift so that it is done in 64 bits; from 2048 MB on the
        // product no longer fits an int.
        EXPECT_EQ(t.station.maxMessageBytes(), qint64(row.maxMB) << 20) << row.file;
    }
    // Negative numbers are refused on both lines. A reserve of -1 is an error here and does not
    // mean "none chosen" as it does in import.cfg.
    for (const char *bad :
         {"1\r\n500\r\nmany\r\n", "1\r\n500\r\n-5\r\n", "1\r\n500\r\n10\r\n-7\r\n", "1\r\n500\r\n10\r\n-1\r\n"}) {
        TestStation t;
        t.write(QStringLiteral("extra.cfg"), bad);
        try {
            ReadExtraSettings(t.station, t.station);
            ADD_FAILURE() << bad << ": read";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Settings) << bad;
            EXPECT_TRUE(failure.text().contains(QStringLiteral("extra.cfg"))) << failure.text().toStdString();
        }
    }
}

TEST(ExtraSettings, ZipSizeEstimate)
{
    // The estimate is 38 percent of the part size, rounded up: 101 gives 38.38 and so 39, where
    // rounding to the nearest would give 38.
    const std::pair<int, const char *> cases[] = {
        {500, "190 Kb."}, {25, "10 Kb."}, {9999, "3800 Kb."}, {100, "38 Kb."}, {101, "39 Kb."}};
    for (const auto &[size, expected] : cases)
        EXPECT_EQ(ZipSizeEstimate(size).toStdString(), expected) << size;
}

// The suffix is added unless the name already ends in it, and the comparison is case-sensitive:
// .GRP does not count and gets a second suffix.
TEST(GroupFiles, NewFileNames)
{
    EXPECT_EQ(NewGroupFileName(QStringLiteral("/st/FRIENDS")), QStringLiteral("/st/FRIENDS.grp"));
    EXPECT_EQ(NewGroupFileName(QStringLiteral("/st/FRIENDS.GRP")), QStringLiteral("/st/FRIENDS.GRP.grp"));
    EXPECT_EQ(NewGroupFileName(QStringLiteral("/st/FRIENDS.grp")), QStringLiteral("/st/FRIENDS.grp"));
}

// A line of blanks and tabs is skipped like an empty one, but the blanks behind an address stay
// part of it. A group file without lines gives an empty list; one that cannot be found throws.
TEST(GroupFiles, BlankLinesAreSkippedAndAddressesUsedAsRead)
{
    TestStation t;
    t.write(QStringLiteral("FRIENDS.grp"), "b@x.org\r\n\r\n  \t \r\nc@y.org  \r\n");
    EXPECT_EQ(ReadGroupFile(t.station, QStringLiteral("FRIENDS")), (QStringList{"b@x.org", "c@y.org  "}));
    t.write(QStringLiteral("EMPTY.grp"), "");
    EXPECT_TRUE(ReadGroupFile(t.station, QStringLiteral("EMPTY")).isEmpty());
    // The name is taken exactly: a trailing blank is part of it.
    EXPECT_THROW(ReadGroupFile(t.station, QStringLiteral("FRIENDS ")), ZorvikError);
}

// Lines 4 to 7 are optional: a file of three lines reads as POP3 without push
// and a POP3 station without push writes its three lines alone.
TEST(ImportSettings, ProtocolFoldersAndPushLinesRoundTrip)
{
    struct Case {
        const char *name;
        QByteArray file;
        MailProtocol protocol;
        QString folder;
        QString keep;
        bool push;
    };
    // Each row is read and then saved again. The second one shows that IMAP is written with all
    // seven lines even when both folders are empty and push is off.
    const QList<Case> cases{
        {"three lines", "1\r\n2\r\n\r\n", MailProtocol::Pop3, {}, {}, false},
        {"imap, inbox, removed", "1\r\n2\r\n\r\n1\r\n\r\n\r\n0\r\n", MailProtocol::Imap, {}, {}, false},
        {"imap with folders and push", "2\r\n2\r\n\r\n1\r\nGate\r\nGate/Taken\r\n1\r\n", MailProtocol::Imap,
         QStringLiteral("Gate"), QStringLiteral("Gate/Taken"), true},
        {"pop3 with push", "1\r\n2\r\n\r\n0\r\n\r\n\r\n1\r\n", MailProtocol::Pop3, {}, {}, true},
    };
    for (const Case &c : cases) {
        TestStation t;
        t.station.ImportProtocol = // what the file says must replace it
            c.protocol == MailProtocol::Pop3 ? MailProtocol::Imap : MailProtocol::Pop3;
        // Starts from the opposite of what the file should give, so a field the reader forgets to
        // set fails the comparison, the defaults of the three-line file included.
        t.station.PushOn = !c.push;
        t.write(QStringLiteral("import.cfg"), c.file);
        ReadImportSettings(t.station, t.station);
        EXPECT_EQ(t.station.ImportProtocol, c.protocol) << c.name;
        EXPECT_EQ(t.station.ImportFolder, c.folder) << c.name;
        EXPECT_EQ(t.station.ImportKeepFolder, c.keep) << c.name;
        EXPECT_EQ(t.station.PushOn, c.push) << c.name;
        // The file is removed so that the comparison below can only see what the save wrote.
        QFile::remove(t.station.inAppDir(QStringLiteral("import.cfg")));
        SaveImportSettings(t.station, t.station, t.station);
        const QByteArray expected = c.protocol == MailProtocol::Pop3 && !c.push ? QByteArray("1\r\n2\r\n\r\n") : c.file;
        EXPECT_EQ(t.read(QStringLiteral("import.cfg")), expected) << c.name;
    }
}

TEST(ImportSettings, SavingTheFirstThreeLinesKeepsProtocolAndPush)
{
    TestStation t;
    t.write(QStringLiteral("import.cfg"), "1\r\n2\r\n\r\n1\r\nINBOX\r\nDone\r\n1\r\n");
    ReadImportSettings(t.station, t.station);
    SaveImportSettings(t.station, t.station, DownloadChoice::ZorvikMail, ImportActionChoice::Unzip,
                       QStringLiteral("/IN"));
    EXPECT_EQ(t.read(QStringLiteral("import.cfg")), QByteArray("2\r\n1\r\n/IN\r\n1\r\nINBOX\r\nDone\r\n1\r\n"));
}

TEST(ImportSettings, AProtocolOrPushOtherThanZeroOrOneIsRefusedAndChangesNothing)
{
    for (const QByteArray &file :
         {QByteArray("1\r\n2\r\n\r\n2\r\n"), QByteArray("1\r\n2\r\n\r\n1\r\n\r\n\r\nyes\r\n")}) {
        TestStation t;
        t.station.DownloadMode = DownloadChoice::Nothing;
        t.write(QStringLiteral("import.cfg"), file);
        EXPECT_THROW(ReadImportSettings(t.station, t.station), Failure);
        EXPECT_EQ(t.station.DownloadMode, DownloadChoice::Nothing);
        EXPECT_EQ(t.station.ImportProtocol, MailProtocol::Pop3);
        EXPECT_FALSE(t.station.PushOn);
        const QString line = file.size() < 14 ? QStringLiteral("import.cfg:4:") : QStringLiteral("import.cfg:7:");
        const QList<Failure> problems = SettingsProblems(t.station, t.station);
        EXPECT_TRUE(std::any_of(problems.cbegin(), problems.cend(),
                                [&](const Failure &p) { return p.text().startsWith(line); }))
            << "the settings check names " << line.toStdString();
    }
}

// Every settings file is replaced whole: a reader that opened it before the
// save (the daemon rereading on SIGHUP, a session starting) reads the old
// file to its end, never a half-written one, and a private file stays private.
TEST(SettingsFiles, EachWriterReplacesItsFileWholeAndKeepsItsMode)
{
    struct Writer {
        const char *file;
        std::function<void(Station &)> save;
    };
    // Each writer gets the arguments that suit it, wrapped to take a station alone. A new settings
    // file needs a row here to be held to the same rule.
    const Writer writers[] = {
        {"zorvik.cfg", [](Station &s) { SaveMainSettings(s, s); }},
        {"export.cfg", [](Station &s) { WriteExportCfg(s, s, ExportGridTexts{}); }},
        {"import.cfg", [](Station &s) { SaveImportSettings(s, s, ImportSettings{}); }},
        {"extra.cfg", [](Station &s) { SaveExtraSettings(s, 1, 500, 256, 384); }},
        {"report.cfg", [](Station &s) { SaveReportSettings(s, s); }},
        {"autodial.cfg", [](Station &s) { SaveAutoDialCfg(s, s, AutoDialTabValues{}); }},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.file);
        TestStation t;
        const QString name = QLatin1String(w.file);
        const QByteArray old = "the old file\r\nas it was\r\n";
        t.write(name, old);
        ASSERT_TRUE(QFile::setPermissions(t.path(name), QFile::ReadOwner | QFile::WriteOwner));
        QFile before(t.path(name));
        // Opened before the save and read after it. A writer that truncated and refilled the same
        // file would show the new bytes through this handle; replacing the file leaves the handle
        // on the old one.
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        w.save(t.station);
        EXPECT_EQ(before.readAll(), old);
        // Guards against a writer that does nothing, which would pass the comparison above.
        EXPECT_NE(t.read(name), old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(t.path(name)).constData(), &st), 0);
        // A replacement is a new file and would get default permissions unless the writer carries
        // over the old ones. The mask takes in the special bits too, and 0600 keeps the file to
        // its owner, which matters for the password line in zorvik.cfg.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}
