/*
 * Checks the rules for BBS text files: which file counts as an export, what ends a message, how an
 * import file is cut into lines, and what makes a text unfit. Each test writes its bytes through a
 * TestStation of its own and reads results, copies and log lines back from it. Where a function
 * takes either a path or bytes in memory, both forms must give the same answer. Import copying
 * also has a block path and a line path, and the tests compare the two on hand-picked and random
 * texts. Several inputs are sized around 256 KiB so that a line ending or a NUL byte lands at or
 * beyond that edge.
 */
#include "core/BbsText.h"
#include "core/Error.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <stdexcept>
#include <utility>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// The input copied by the buffer copy (first) and by the line-by-line copy
// (second), which a per-line edit that changes nothing forces. The copy of
// the text in memory must give what the buffer copy gives.
std::pair<QByteArray, QByteArray> CopiedBothWays(const QByteArray &input)
{
    TestStation t;
    t.write(QStringLiteral("in.txt"), input);
    QFile fast(t.path(QStringLiteral("fast.txt")));
    QFile slow(t.path(QStringLiteral("slow.txt")));
    QFile memory(t.path(QStringLiteral("memory.txt")));
    // A failed open throws because the ASSERT macros return without a value and so cannot stand in
    // a function that returns one.
    if (!fast.open(QIODevice::WriteOnly) || !slow.open(QIODevice::WriteOnly) || !memory.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot open the copies");
    CopyImportLines(t.path(QStringLiteral("in.txt")), fast);
    CopyImportLines(t.path(QStringLiteral("in.txt")), slow, [](QByteArray &) {});
    CopyImportLines(QByteArrayView(input), memory);
    // QFile buffers its writes, so the three copies are closed before they are read back through
    // their paths.
    fast.close();
    slow.close();
    memory.close();
    const QByteArray copied = t.read(QStringLiteral("fast.txt"));
    // A wrong memory copy takes the place of the first result, so the caller's comparison of the
    // pair fails and prints the reason.
    if (t.read(QStringLiteral("memory.txt")) != copied)
        return {"the copy from memory differs: " + t.read(QStringLiteral("memory.txt")), copied};
    return {copied, t.read(QStringLiteral("slow.txt"))};
}

} // namespace

TEST(IsExportFile, MarkerAtTheStartOfALineInUpperCase)
{
    // Only the first three characters of a line decide, so "/EXIT" counts. A lone CR or LF begins
    // a new line as well, while a marker broken by a line end ("/E", then "X") does not count.
    const std::pair<const char *, bool> cases[] = {
        {"SP X < Y\r\nText\r\n/EX\r\n", true},
        {"/EXIT\r\n", true},
        {"text\n/EX", true},
        {"text\r/EX\r", true},
        {" /EX\r\n", false},
        {"/ex\r\n", false},
        {"text /EX\r\n", false},
        {"/E\r\nX\r\n", false},
        {"", false},
    };
    for (const auto &[content, expected] : cases) {
        TestStation t;
        t.write(QStringLiteral("f.txt"), content);
        EXPECT_EQ(IsExportFile(t.station, t.path(QStringLiteral("f.txt"))), expected) << content;
        // One log entry adds two memo lines, a time stamp and then the text, so texts sit at the
        // odd indexes. An export file logs one entry (2 lines), any other file here two (4 lines).
        // The assertion stops the test before at(1) could run past the end.
        ASSERT_GE(t.view.memo.size(), 2);
        EXPECT_EQ(t.view.memo.at(1), QStringLiteral("Checking for Exportfile: ") + t.path(QStringLiteral("f.txt")));
        EXPECT_EQ(t.view.memo.size(), expected ? 2 : 4) << content;
        if (!expected) {
            EXPECT_EQ(t.view.memo.at(3), QStringLiteral("Not an exportfile : ") + t.path(QStringLiteral("f.txt")));
        }
        // The text already read gets the same verdict and the same log lines.
        const QStringList fromFile = t.view.memo;
        t.view.memo.clear();
        EXPECT_EQ(IsExportFile(t.station, t.path(QStringLiteral("f.txt")), QByteArrayView(content)), expected)
            << content;
        ASSERT_EQ(t.view.memo.size(), fromFile.size()) << content;
        // Starting at 1 in steps of 2 compares the texts and passes over the stamps.
        for (qsizetype i = 1; i < fromFile.size(); i += 2)
            EXPECT_EQ(t.view.memo.at(i), fromFile.at(i)) << content;
    }
}

TEST(IsExportFile, AMarkerBeyondTheFirstChunkIsFound)
{
    TestStation t;
    // One unbroken line of 614400 bytes puts the marker at offset 614402, so a search that looks
    // only at the start of the file misses it.
    QByteArray big(600 * 1024, 'x');
    big += "\r\n/EX\r\n";
    t.write(QStringLiteral("big.txt"), big);
    EXPECT_TRUE(IsExportFile(t.station, t.path(QStringLiteral("big.txt"))));
    EXPECT_TRUE(IsExportFile(t.station, t.path(QStringLiteral("big.txt")), QByteArrayView(big)));
}

TEST(IsExportFile, AMissingFileIsAnError)
{
    TestStation t;
    EXPECT_THROW(IsExportFile(t.station, t.path(QStringLiteral("missing"))), ZorvikError);
}

TEST(EndsBbsMessage, AnyLetterCaseAtTheFirstPosition)
{
    // Unlike IsExportFile, which wants upper case, this check takes the marker in any letter case,
    // but still only at the first character.
    EXPECT_TRUE(EndsBbsMessage("/EX"));
    EXPECT_TRUE(EndsBbsMessage("/ex"));
    EXPECT_TRUE(EndsBbsMessage("/eXIT"));
    EXPECT_FALSE(EndsBbsMessage(" /EX"));
    EXPECT_FALSE(EndsBbsMessage("/E"));
    EXPECT_FALSE(EndsBbsMessage("EX"));
}

namespace {

QList<QByteArray> ReadAll(TestStation &t, const QByteArray &content)
{
    // Gives the lines as next() delivers them until it returns false. The same line buffer serves
    // every call, so each line is appended to the list before the next call overwrites it.
    t.write(QStringLiteral("in.txt"), content);
    ImportLineReader reader(t.path(QStringLiteral("in.txt")));
    reader.open();
    QList<QByteArray> lines;
    QByteArray line;
    while (reader.next(line))
        lines.append(line);
    return lines;
}

} // namespace

TEST(ImportLineReader, LineRulesOfTheImportFile)
{
    using L = QList<QByteArray>;
    // Both CR and CR LF end a line, and byte 0x1a ends the text: what follows it is dropped and
    // adds no empty line. An empty file has no lines, while a single CR LF is one empty line.
    // Blanks, tabs and 8-bit characters before the ending stay in the line.
    const std::pair<QByteArray, L> cases[] = {
        {"a\r\nb\r\n", L{"a", "b"}},
        {"a\rb\r", L{"a", "b"}},
        {"a\nb\r\n", L{"a\nb"}},         // a lone LF stays inside the line
        {"a\r\n\r\nb", L{"a", "", "b"}}, // last line without an ending
        {"a\r\n\x1a"
         "junk\r\n",
         L{"a"}},
        {"a\x1a", L{"a"}},
        {"", L{}},
        {"\r\n", L{""}},
        {QByteArray("\xe9\t \r\n", 5), L{QByteArray("\xe9\t ", 3)}},
    };
    for (const auto &[content, expected] : cases) {
        TestStation t;
        EXPECT_EQ(ReadAll(t, content), expected) << content.toStdString();
    }
}

TEST(ImportLineReader, ACrLfSplitAcrossBuffersIsOneEnding)
{
    TestStation t;
    // With 262143 filler bytes the CR is byte 262144, the last one of a 256 KiB block, and its LF
    // opens the next block. A reader that forgot the CR would take that LF as text and return
    // "\nnext".
    QByteArray content(256 * 1024 - 1, 'x');
    content += "\r\nnext\r\n";
    const QList<QByteArray> lines = ReadAll(t, content);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 256 * 1024 - 1);
    EXPECT_EQ(lines[1], QByteArray("next"));
}

TEST(CopyImportLines, WritesEveryLineWithCrLfAndAppliesTheFilter)
{
    TestStation t;
    // The lone LF stays inside the first line, the lone CR comes out as CR LF, and the filter sees
    // "/ex three" as a line of its own.
    t.write(QStringLiteral("src.txt"), "one\ntwo\r/ex three\r\n");
    QFile out(t.path(QStringLiteral("out.txt")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    CopyImportLines(t.path(QStringLiteral("src.txt")), out, [](QByteArray &line) {
        if (EndsBbsMessage(line))
            line.prepend(' ');
    });
    out.close();
    EXPECT_EQ(t.read(QStringLiteral("out.txt")), QByteArray("one\ntwo\r\n /ex three\r\n"));
}

// The buffer copy must give what the line-by-line copy gives, also where a
// CR LF or a lone CR falls on the edge of a read.
TEST(CopyImportLines, TheFastCopyFollowsTheLineRules)
{
    const qsizetype edge = 256 * 1024;
    // The literal with \x1a is split before "after" because the letter a would otherwise be read
    // as one more hex digit of the escape.
    QList<QByteArray> inputs = {"a\r\nb\r\n",
                                "a\rb\r",
                                "a\nb\r\n",
                                "no end",
                                "x\r\n\x1a"
                                "after",
                                "\r",
                                "\n",
                                "",
                                "a\r\r\nb",
                                "lf at end\n"};
    // Each tail is tried twice: after edge - 1 bytes its first character closes the block, after
    // edge bytes it opens the next one.
    for (const QByteArray &tail : {QByteArray("\r\nz"), QByteArray("\rz"), QByteArray("\r"), QByteArray("\nz")}) {
        inputs.append(QByteArray(edge - 1, 'x') + tail);
        inputs.append(QByteArray(edge, 'y') + tail);
    }
    for (const QByteArray &input : inputs) {
        const auto [fast, slow] = CopiedBothWays(input);
        EXPECT_EQ(fast, slow) << input.left(20).toStdString();
    }
}

TEST(BbsTextProblem, OnlyTheBbsOwnTextPasses)
{
    // A null problem means the text must pass. Here a lone LF does end a line, unlike in the
    // import reader, and empty lines, blank lines and # lines before the first command are
    // skipped. The closing /EX must be in upper case. The text with the NUL byte is given its
    // length of 20, since a plain literal would be cut at the NUL.
    const std::pair<QByteArray, const char *> cases[] = {
        {"SB ALL @ WW < A $1\r\nTitle\r\nbody\r\n/EX\r\n", nullptr},
        {"SP X < Y\nlf only\n/EX\n", nullptr},
        {"\r\n# a comment\r\n  \r\nSB ALL < A\r\n\xe9t\xe9 8-bit\r\n/EX\r\nSP B < C\r\n/EXIT", nullptr},
        {"ST X < Y\r\nno end\r\n", "no /EX line"},
        {"SP X < Y\r\n/ex\r\n", "no /EX line"},
        {QByteArray("SP X < Y\r\nx\0y\r\n/EX\r\n", 20), "NUL"},
        {"PK\x03\x04junk\r\n/EX\r\n", "first line is no BBS message command"},
        {"Hello\r\nSP X < Y\r\n/EX\r\n", "first line is no BBS message command"},
        {"S\r\n/EX\r\n", "first line is no BBS message command"},
        {"S1 X\r\n/EX\r\n", "first line is no BBS message command"},
        {"/EX\r\n", "first line is no BBS message command"},
        {"", "no BBS message"},
        {"# only a comment\r\n", "no BBS message"},
        // Past the first message nothing but a NUL byte counts, however far on.
        {"SB ALL < A\r\n/EX\r\n" + QByteArray(300 * 1024, 'x') + QByteArray(1, '\0'), "NUL"},
        {"SB ALL < A\r\n/EX\r\n" + QByteArray(300 * 1024, 'x') + "\r\nPK\x03\x04 any line\r\n", nullptr},
        // A bad first line is found before a NUL byte in a later read.
        {"Hello\r\n" + QByteArray(300 * 1024, 'x') + QByteArray(1, '\0'), "first line is no BBS message command"},
    };
    TestStation t;
    for (const auto &[bytes, problem] : cases) {
        t.write(QStringLiteral("f.txt"), bytes);
        const QString found = BbsTextProblem(t.path(QStringLiteral("f.txt")));
        const std::string shown = bytes.left(40).toStdString();
        if (!problem)
            EXPECT_TRUE(found.isEmpty()) << shown << ": " << found.toStdString();
        else
            EXPECT_TRUE(found.contains(QLatin1String(problem))) << shown << ": " << found.toStdString();
        // The form that takes bytes must give the whole message alike, not just the part matched
        // above.
        EXPECT_EQ(BbsTextProblem(QByteArrayView(bytes)), found) << shown << ": the text already read";
    }
}

// Random texts of every line-ending kind, across several reads: the buffer
// copy and the line-by-line copy must agree byte for byte.
TEST(CopyImportLines, TheFastCopyAgreesWithTheLineCopyOnMixedText)
{
    // CR LF stands three times among the ten pieces, so ordinary endings come up most often. The
    // 10 passed to random.bounded() is the length of this list, and both must change together.
    static const char *const pieces[] = {"packet radio ", "\r\n", "\r\n",   "\r\n", "\r", "\n",
                                         "/EX",           "x",    "\r\r\n", "\n\r"};
    for (const quint32 seed : {1u, 2u, 3u, 4u}) {
        // A fixed seed builds the same text on every run, so the seed in a failure message is
        // enough to repeat it.
        QRandomGenerator random(seed);
        QByteArray input;
        const qsizetype size = seed * 200 * 1024 + seed; // up to three reads
        while (input.size() < size)
            input += pieces[random.bounded(10)];
        if (seed == 4)
            input.insert(size - 1000, '\x1a'); // code 26 ends the file late in the last read
        const auto [fast, expected] = CopiedBothWays(input);
        EXPECT_EQ(fast, expected) << "seed " << seed;
        // Neither code 26 nor the text behind it may be copied, and the last line gets its CR LF
        // even where the input breaks off without one.
        EXPECT_FALSE(expected.contains('\x1a'));
        EXPECT_TRUE(expected.endsWith("\r\n"));
    }
}
