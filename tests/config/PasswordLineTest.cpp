/*
 * Tests the replacement of one line in a settings file with every other byte kept, and the
 * protection of a clear password on line ten of zorvik.cfg. ReplaceLine maps bytes to bytes, while
 * ProtectClearPassword works on the station's file and returns whether it changed it.
 */
#include "config/PasswordLine.h"
#include "core/TextFile.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::test;

TEST(ReplaceLine, OnlyTheTenthLineChanges)
{
    struct Case {
        const char *name;
        QByteArray file;
        QByteArray expected;
    };
    // Nine complete lines, so whatever a case adds begins line ten.
    const QByteArray nine = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";
    // A tenth line that exists keeps its own ending, even none at all. Missing lines are filled in
    // as empty ones: three lines get six more before NEW. A lone CR also ends a line, which makes
    // old the tenth in the mixed case.
    const Case cases[] = {
        {"ten lines", nine + "old\r\n", nine + "NEW\r\n"},
        {"the last line unended", nine + "old", nine + "NEW"},
        {"lines after the tenth stay", nine + "old\r\nextra\r\nmore", nine + "NEW\r\nextra\r\nmore"},
        {"an empty tenth line", nine + "\r\n", nine + "NEW\r\n"},
        {"nine lines", nine, nine + "NEW\r\n"},
        {"nine lines, the last unended", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9", nine + "NEW\r\n"},
        {"three lines", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n\r\n\r\n\r\n\r\n\r\n\r\nNEW\r\n"},
        {"no file", "", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nNEW\r\n"},
        {"LF and lone CR ends stay", "1\n2\r3\n4\n5\n6\n7\n8\n9\nold\nx\n", "1\n2\r3\n4\n5\n6\n7\n8\n9\nNEW\nx\n"},
        {"blanks and 8-bit bytes elsewhere stay", " a \r\n\xe9\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nold \r\n",
         " a \r\n\xe9\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nNEW\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index counts from zero, so 9 is the tenth line.
        const QByteArray out = ReplaceLine(c.file, 9, "NEW");
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ProtectClearPassword, AClearLineTenIsProtectedWithOneLogLineAndReadsBack)
{
    TestStation t;
    const QByteArray head = "smtp\r\n25\r\npop\r\n110\r\nuser\r\nName\r\na@b.c\r\n/exp\r\n/in\r\n";
    t.write(QStringLiteral("zorvik.cfg"), head + "pass word\r\n");
    EXPECT_TRUE(ProtectClearPassword(t.station));
    const QByteArray file = t.read(QStringLiteral("zorvik.cfg"));
    EXPECT_TRUE(file.startsWith(head));
    EXPECT_FALSE(file.contains("pass word"));
    const QString line = ReadTextLines(t.path(QStringLiteral("zorvik.cfg"))).value(9);
    // Unprotecting must return the password with its blank intact.
    EXPECT_EQ(t.secrets.unprotect(line), std::optional<QString>(QStringLiteral("pass word")));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("zorvik.cfg was in the clear")).size(), 1);
    // Already protected, or empty: nothing to do and nothing logged.
    EXPECT_FALSE(ProtectClearPassword(t.station));
    t.write(QStringLiteral("zorvik.cfg"), head + "\r\n");
    EXPECT_FALSE(ProtectClearPassword(t.station));
    // An empty line means no password is set, and it must stay empty rather than become a
    // protected empty text.
    EXPECT_EQ(t.read(QStringLiteral("zorvik.cfg")), head + "\r\n");
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("zorvik.cfg was in the clear")).size(), 1);
}
