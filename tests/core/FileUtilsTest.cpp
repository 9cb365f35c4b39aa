#include "core/Error.h"
#include "core/FileUtils.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zorvik;
using zorvik::test::TestStation;

TEST(FileReadable, AnswersOnlyForExistingWritableFiles)
{
    TestStation t;
    t.write(QStringLiteral("plain.txt"), "x");
    t.write(QStringLiteral("readonly.txt"), "x");
    // A file that exists but may not be written is answered with false, just like a missing one.
    QFile::setPermissions(t.path(QStringLiteral("readonly.txt")), QFile::ReadOwner | QFile::ReadUser);
    QDir(t.station.AppDir).mkdir(QStringLiteral("folder"));

    EXPECT_TRUE(FileReadable(QStringLiteral("plain.txt")));
    EXPECT_TRUE(FileReadable(t.path(QStringLiteral("plain.txt"))));
    EXPECT_FALSE(FileReadable(QString()));
    EXPECT_FALSE(FileReadable(QStringLiteral("missing.txt")));
    EXPECT_FALSE(FileReadable(QStringLiteral("readonly.txt")));
    EXPECT_FALSE(FileReadable(QStringLiteral("folder")));
    // Asking must not create the file, as opening it for writing would.
    EXPECT_FALSE(t.exists(QStringLiteral("missing.txt")));
}

TEST(RecycleFile, DeletesTrafficOutrightAndNeverUsesTheTrash)
{
    TestStation t;
    t.write(QStringLiteral("old.log"), "x");
    // The second argument is the force flag. A result of true means the file was removed.
    EXPECT_TRUE(RecycleFile(t.station, false, QStringLiteral("old.log")));
    EXPECT_FALSE(t.exists(QStringLiteral("old.log")));
    EXPECT_TRUE(t.shell.trashed.isEmpty());
    EXPECT_TRUE(QDir(t.shell.trashDir).isEmpty());
    // A file ZORVIK may only read (the BBS's 0444 export file) goes too:
    // removing it needs the folder's write permission alone.
    t.write(QStringLiteral("gate.out"), "x");
    QFile::setPermissions(t.path(QStringLiteral("gate.out")), QFileDevice::ReadOwner);
    EXPECT_TRUE(RecycleFile(t.station, false, t.path(QStringLiteral("gate.out"))));
    EXPECT_FALSE(t.exists(QStringLiteral("gate.out")));
}

TEST(RecycleFile, WithoutForceOnlyARegularFileIsRemoved)
{
    TestStation t;
    EXPECT_FALSE(RecycleFile(t.station, false, QStringLiteral("missing")));
    QDir(t.station.AppDir).mkpath(QStringLiteral("dir/inner"));
    t.write(QStringLiteral("dir/inner/file"), "x");
    // Without force a folder is refused and keeps its content. With force the next call removes it
    // together with everything inside.
    EXPECT_FALSE(RecycleFile(t.station, false, QStringLiteral("dir")));
    EXPECT_TRUE(t.exists(QStringLiteral("dir/inner/file")));
    EXPECT_TRUE(RecycleFile(t.station, true, QStringLiteral("dir")));
    EXPECT_FALSE(t.exists(QStringLiteral("dir")));
    EXPECT_TRUE(t.shell.trashed.isEmpty());
}

TEST(TrashFile, WhatTheSysopDeletesGoesToTheTrashOrIsDeletedAndLogged)
{
    TestStation t;
    t.write(QStringLiteral("export.cfg"), "x"); // any bytes: only the file goes to the trash
    EXPECT_TRUE(TrashFile(t.station, QStringLiteral("export.cfg")));
    // The call gave a bare name, but the trash has to receive the full path.
    EXPECT_EQ(t.shell.trashed, QStringList{t.path(QStringLiteral("export.cfg"))});

    // An empty trash folder name stands for a system without a trash. The file is then deleted for
    // good, and the log must say so.
    t.shell.trashDir.clear();
    t.write(QStringLiteral("big.grp"), "x");
    EXPECT_TRUE(TrashFile(t.station, QStringLiteral("big.grp")));
    EXPECT_FALSE(t.exists(QStringLiteral("big.grp")));
    // Two memo lines are one entry, so the earlier move to the trash logged nothing.
    ASSERT_EQ(t.view.memo.size(), 2);
    EXPECT_EQ(t.view.memo.at(1), QStringLiteral("No trash on this system: deleted ") +
                                     t.path(QStringLiteral("big.grp")) + QStringLiteral(" outright"));
    EXPECT_FALSE(TrashFile(t.station, QStringLiteral("missing")));
}

TEST(TrashFile, AFailingTrashKeepsTheFile)
{
    TestStation t;
    // A trash that is there but fails must not lead to outright deletion: the call returns false
    // and the file stays.
    t.shell.trashFails = true;
    t.write(QStringLiteral("keep.txt"), "x");
    EXPECT_FALSE(TrashFile(t.station, QStringLiteral("keep.txt")));
    EXPECT_TRUE(t.exists(QStringLiteral("keep.txt")));
}

TEST(RotateLogIfFull, RotatesAtFiveMillionBytesAndLeavesAReadOnlyLog)
{
    TestStation t;
    QFile log(t.path(QStringLiteral("x.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // resize() gives the file its length without writing all that content. One byte below the
    // bound the log must stay where it is.
    ASSERT_TRUE(log.resize(LogRotateBytes - 1));
    log.close();
    EXPECT_FALSE(RotateLogIfFull(t.path(QStringLiteral("x.log"))));
    // One byte more makes the length exactly LogRotateBytes, which already counts as full.
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("x");
    log.close();
    // The same full log is tried twice, first read-only and then writable, so only the permission
    // can explain the different answers.
    QFile::setPermissions(t.path(QStringLiteral("x.log")), QFileDevice::ReadOwner);
    EXPECT_FALSE(RotateLogIfFull(t.path(QStringLiteral("x.log"))));
    QFile::setPermissions(t.path(QStringLiteral("x.log")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(RotateLogIfFull(t.path(QStringLiteral("x.log"))));
    EXPECT_FALSE(t.exists(QStringLiteral("x.log")));
    EXPECT_EQ(QFileInfo(t.path(QStringLiteral("x.log.1"))).size(), LogRotateBytes);
    // A missing log is not an error: there is nothing to rotate and the answer is false.
    EXPECT_FALSE(RotateLogIfFull(t.path(QStringLiteral("missing.log"))));
}

TEST(ShortBaseName, TakesUpToEightCharactersBeforeBlankOrDot)
{
    // The name ends at the first blank or dot or after eight characters, whichever comes first:
    // "LONGFILENAME.ZIP" gives "LONGFILE", "FWD.A" gives "FWD". A name that begins with a blank or
    // a dot gives an empty result, which callers must expect.
    const std::pair<const char *, const char *> cases[] = {
        {"REPORT.TXT", "REPORT"},
        {"LONGFILENAME.ZIP", "LONGFILE"},
        {"ABCDEFGHIJ", "ABCDEFGH"},
        {" lead", ""},
        {".hidden", ""},
        {"", ""},
        {"FWD.A", "FWD"},
        {"two words.txt", "two"},
        {"gate.out", "gate"},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(ShortBaseName(QString::fromLatin1(name)).toStdString(), expected) << name;
}

TEST(TrimTrailing, CutsTrailingRubbishOnly)
{
    // Blanks, tabs, CR, the signs | } ~ and 8-bit characters are cut, but only from the end: "a{b}
    // " loses the blank and the closing brace and keeps the one inside. A text made up of such
    // characters becomes empty, and so "\xe9\xe9" is lost altogether. Latin-1 both ways keeps one
    // byte for each character.
    const std::pair<const char *, const char *> cases[] = {
        {"abc   ", "abc"}, {"abc}", "abc"},  {"a b~~", "a b"}, {"    ", ""},
        {"", ""},          {"abc", "abc"},   {"x|", "x"},      {"\tuser@host\t \r", "\tuser@host"},
        {"a{b} ", "a{b"},  {"\xe9\xe9", ""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TrimTrailing(QString::fromLatin1(text)).toLatin1().toStdString(), expected) << text;
}

TEST(DriveReady, LettersAnswerAndOtherCharactersRaise)
{
    // A letter of either case is a valid question with the answer false here, while any other
    // character is an error.
    EXPECT_FALSE(DriveReady(QLatin1Char('d')));
    EXPECT_FALSE(DriveReady(QLatin1Char('A')));
    for (const char c : {'\\', '1', ':', ' '}) {
        try {
            DriveReady(QLatin1Char(c));
            FAIL() << "no error for " << c;
        } catch (const ZorvikError &error) {
            EXPECT_EQ(error.text(), QStringLiteral("Not a valid drive ID"));
        }
    }
}

TEST(VolumeReady, AnswersForExistingPathsAndTheirMissingChildren)
{
    TestStation t;
    EXPECT_TRUE(VolumeReady(t.station.AppDir));
    // None of the three levels exists, so the answer has to come from the nearest folder above
    // that does.
    EXPECT_TRUE(VolumeReady(t.path(QStringLiteral("not/yet/there"))));
    EXPECT_FALSE(VolumeReady(QString()));
}

TEST(IsDirectory, OnlyForDirectories)
{
    TestStation t;
    t.write(QStringLiteral("file"), "x");
    QDir(t.station.AppDir).mkdir(QStringLiteral("dir"));
    // The names are relative and resolve against the station's folder. A file, a missing name and
    // an empty name all give false.
    EXPECT_TRUE(IsDirectory(QStringLiteral("dir")));
    EXPECT_FALSE(IsDirectory(QStringLiteral("file")));
    EXPECT_FALSE(IsDirectory(QStringLiteral("missing")));
    EXPECT_FALSE(IsDirectory(QString()));
}

TEST(RunProgram, WaitsForTheBatchFileToEnd)
{
    TestStation t;
    // The pause makes a call that returns too early visible, because ran.txt would not be there
    // yet.
    t.write(QStringLiteral("before.bat"), "sleep 0.3\necho done > ran.txt\n");
    RunProgram(t.station, QStringLiteral("before.bat"));
    // The file exists only if RunProgram waited for the script's end.
    EXPECT_EQ(t.read(QStringLiteral("ran.txt")), QByteArray("done\n"));
    // A batch file is handed to /bin/sh instead of being started itself, so it needs no execute
    // permission.
    EXPECT_EQ(t.shell.ran, QStringList{QStringLiteral("/bin/sh before.bat")});
    EXPECT_TRUE(t.view.memo.isEmpty());
}

TEST(RunProgram, LogsAProgramThatCannotStart)
{
    TestStation t;
    RunProgram(t.station, QStringLiteral("/nonexistent/program --flag"));
    // A failed start raises nothing and shows only in the log: one entry, the stamp at index 0 and
    // the text at 1.
    ASSERT_EQ(t.view.memo.size(), 2);
    EXPECT_EQ(t.view.memo.at(1), QStringLiteral("Failed to run program / batch-file"));
}
