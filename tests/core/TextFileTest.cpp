/*
 * Checks how text files are read into lines and written back, down to the byte. TestStation
 * supplies a folder in which a test lays out raw bytes, calls the line functions and compares the
 * file again. WriteTextLines serves as the yardstick for ReplaceTextLines, which must give the
 * same bytes but swap the file as a whole. Failures are expected as ZorvikError with the file
 * named in the text.
 */
#include "core/Error.h"
#include "core/TextFile.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace zorvik;
using zorvik::test::TestStation;

// The layer under every settings file: its tests write and compare bytes
// (line ends, Latin-1), not any settings file's lines.

TEST(TextFile, ReadsEveryKindOfLineEnd)
{
    TestStation t;
    // CR LF, LF and a lone CR each end one line, and CR LF does not count twice. The empty line
    // stays, and the last line counts without a line end and keeps its blanks, which makes six
    // lines.
    t.write(QStringLiteral("a.cfg"), "one\r\ntwo\nthree\rfour\r\n\r\n  six  ");
    EXPECT_EQ(ReadTextLines(t.path(QStringLiteral("a.cfg"))),
              (QStringList{"one", "two", "three", "four", "", "  six  "}));
}

TEST(TextFile, WritesLatin1WithCrLfAndRoundTrips)
{
    TestStation t;
    const QStringList lines{QStringLiteral(" blank "), QString(), QStringLiteral("Gr\u00fc\u00df")};
    WriteTextLines(t.path(QStringLiteral("b.cfg")), lines);
    // The two letters past ASCII are one byte each, 0xfc and 0xdf. Reading back gives three lines
    // again, so the closing CR LF adds no empty fourth.
    EXPECT_EQ(t.read(QStringLiteral("b.cfg")), QByteArray(" blank \r\n\r\nGr\xfc\xdf\r\n"));
    EXPECT_EQ(ReadTextLines(t.path(QStringLiteral("b.cfg"))), lines);
}

TEST(TextFile, ErrorsNameTheFile)
{
    TestStation t;
    EXPECT_THROW(ReadTextLines(t.path(QStringLiteral("missing.cfg"))), ZorvikError);
    t.write(QStringLiteral("ro.cfg"), "x\r\n");
    QFile::setPermissions(t.path(QStringLiteral("ro.cfg")), QFile::ReadOwner);
    try {
        WriteTextLines(t.path(QStringLiteral("ro.cfg")), {QStringLiteral("y")});
        FAIL() << "a read-only file was overwritten";
    } catch (const ZorvikError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("ro.cfg")));
    }
    EXPECT_EQ(t.read(QStringLiteral("ro.cfg")), QByteArray("x\r\n"));
}

TEST(TextFile, ReplacingWritesTheSameBytesKeepsTheModeAndLeavesNothingBeside)
{
    TestStation t;
    const QStringList lines{QStringLiteral(" blank "), QString(), QStringLiteral("Gr\u00fc\u00df")};
    t.write(QStringLiteral("a.cfg"), "old\r\nlonger than the new one\r\n\r\n\r\n\r\n");
    QFile::setPermissions(t.path(QStringLiteral("a.cfg")), QFile::ReadOwner | QFile::WriteOwner);
    const QStringList before = QDir(t.path(QString())).entryList(QDir::Files | QDir::Hidden);
    // Opened before the replacement, this handle stays on the old file. If the new content were
    // written into the same file, the handle would read that instead.
    QFile reader(t.path(QStringLiteral("a.cfg")));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ReplaceTextLines(t.path(QStringLiteral("a.cfg")), lines);
    EXPECT_EQ(reader.readAll(), QByteArray("old\r\nlonger than the new one\r\n\r\n\r\n\r\n"))
        << "replaced whole, not rewritten in place";
    WriteTextLines(t.path(QStringLiteral("b.cfg")), lines);
    EXPECT_EQ(t.read(QStringLiteral("a.cfg")), t.read(QStringLiteral("b.cfg")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path(QStringLiteral("a.cfg"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QStringList after = QDir(t.path(QString())).entryList(QDir::Files | QDir::Hidden);
    // The test wrote b.cfg itself after the first listing. Hidden files are listed too, so a
    // leftover with a leading dot would show.
    after.removeAll(QStringLiteral("b.cfg"));
    EXPECT_EQ(after, before) << "no temporary is left beside it";

    // On POSIX a rename over a file needs write permission on the folder, not on the file, so the
    // mode alone would not stop a replacement by rename.
    QFile::setPermissions(t.path(QStringLiteral("a.cfg")), QFile::ReadOwner);
    EXPECT_THROW(ReplaceTextLines(t.path(QStringLiteral("a.cfg")), {QStringLiteral("y")}), ZorvikError);
    EXPECT_EQ(t.read(QStringLiteral("a.cfg")), t.read(QStringLiteral("b.cfg"))) << "a read-only file stays";
}

TEST(TextFile, WholeNumbersAndLinesPastTheEnd)
{
    EXPECT_EQ(ParseWholeNumber(QStringLiteral("-1"), QStringLiteral("import.cfg"), 1), -1);
    EXPECT_EQ(ParseWholeNumber(QStringLiteral("20000"), QStringLiteral("extra.cfg"), 2), 20000);
    try {
        ParseWholeNumber(QStringLiteral("abc"), QStringLiteral("import.cfg"), 2);
        FAIL();
    } catch (const ZorvikError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("import.cfg:2: expected a whole number, found \"abc\""));
    }
    EXPECT_THROW(ParseWholeNumber(QString(), QStringLiteral("extra.cfg"), 1), ZorvikError);
    EXPECT_EQ(LineAt({QStringLiteral("a")}, 0), QStringLiteral("a"));
    EXPECT_EQ(LineAt({QStringLiteral("a")}, 5), QString());
}
