/*
 * Checks the command-line parser, the help and version texts and the one-instance lock by calling
 * them directly, without starting the program. The parser tests hand argument lists to
 * ParseCommandLine and compare the command, station directory, words and error it returns. Another
 * test holds OptionNames against both --help and the man page in the source tree, so a new option
 * has to be written down in both. The lock tests play the holder and its rival inside this one
 * process, in a temporary directory.
 */
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

using namespace zorvik;

namespace {

struct ParseCase {
    const char *name;
    QStringList arguments;
    Command command;
    QString stationDir;
    QStringList words;
    bool error;
};

const QString S = QStringLiteral("/srv/st");

// The rows cover both spellings of the station, --station DIR and --station=DIR, and both places
// it can stand, before and after the words.
std::vector<ParseCase> ParseCases()
{
    return {
        {"nothing: the window", {}, Command::Window, {}, {}, false},
        {"a word: a session", {QStringLiteral("GO")}, Command::Session, {}, {QStringLiteral("GO")}, false},
        {"words keep their order",
         {QStringLiteral("send"), QStringLiteral("x")},
         Command::Session,
         {},
         {QStringLiteral("send"), QStringLiteral("x")},
         false},
        {"station before a word",
         {QStringLiteral("--station"), S, QStringLiteral("GO")},
         Command::Session,
         S,
         {QStringLiteral("GO")},
         false},
        {"station after a word",
         {QStringLiteral("RECEIVE"), QStringLiteral("--station=") + S},
         Command::Session,
         S,
         {QStringLiteral("RECEIVE")},
         false},
        {"station without a directory", {QStringLiteral("--station")}, Command::Window, {}, {}, true},
        {"station with an empty directory", {QStringLiteral("--station=")}, Command::Window, {}, {}, true},
        {"help", {QStringLiteral("--help")}, Command::Help, {}, {}, false},
        {"short help", {QStringLiteral("-h")}, Command::Help, {}, {}, false},
        {"version with a station",
         {QStringLiteral("--version"), QStringLiteral("--station"), S},
         Command::Version,
         S,
         {},
         false},
        {"the same command twice", {QStringLiteral("--help"), QStringLiteral("--help")}, Command::Help, {}, {}, false},
        {"two commands", {QStringLiteral("--help"), QStringLiteral("--version")}, Command::Version, {}, {}, true},
        {"a word with a command",
         {QStringLiteral("--version"), QStringLiteral("GO")},
         Command::Version,
         {},
         {QStringLiteral("GO")},
         true},
        {"unknown long option", {QStringLiteral("--bogus")}, Command::Window, {}, {}, true},
        {"unknown short option", {QStringLiteral("-x"), QStringLiteral("GO")}, Command::Window, {}, {}, true},
        {"a dash alone is a word", {QStringLiteral("-")}, Command::Session, {}, {QStringLiteral("-")}, false},
        {"after -- everything is a word",
         {QStringLiteral("--"), QStringLiteral("--help")},
         Command::Session,
         {},
         {QStringLiteral("--help")},
         false},
    };
}

} // namespace

TEST(CommandLineParse, EachLineGivesItsCommandStationAndWords)
{
    for (const ParseCase &c : ParseCases()) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(!line.error.isEmpty(), c.error) << line.error.toStdString();
        // A refused line is checked for its error alone. The command and words written in such a
        // row, for instance Command::Version for two commands, are not compared.
        if (c.error)
            continue;
        // Compared as ints, so that a failure prints two plain numbers.
        EXPECT_EQ(int(line.command), int(c.command));
        EXPECT_EQ(line.stationDir, c.stationDir);
        EXPECT_EQ(line.words, c.words);
    }
}

TEST(CommandLineParse, ConnectGoesWithCheckConfigOnly)
{
    struct Case {
        QStringList arguments;
        bool error;
    };
    const Case cases[] = {
        {{QStringLiteral("--connect"), QStringLiteral("--check-config")}, false},
        {{QStringLiteral("--check-config")}, false},
        {{QStringLiteral("--connect")}, true},
        {{QStringLiteral("GO"), QStringLiteral("--connect")}, true},
    };
    for (const Case &c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(!line.error.isEmpty(), c.error) << c.arguments.join(' ').toStdString();
        if (!c.error) {
            EXPECT_EQ(int(line.command), int(Command::CheckConfig));
            // The flag has to mirror the arguments: true for the first row, false for
            // --check-config alone.
            EXPECT_EQ(line.connect, c.arguments.contains(QStringLiteral("--connect")));
        }
    }
}

TEST(CommandLineParse, AnUnknownOptionIsNamedInTheError)
{
    EXPECT_EQ(ParseCommandLine({QStringLiteral("--gooo")}).error, QStringLiteral("unknown option --gooo"));
}

TEST(CommandLineParse, HelpHoldsTheExitStatusTableAndTheVersionItsNumber)
{
    const QString help = HelpText();
    // The leading blanks belong to the match, so the right-aligned status column is checked too: "
    // 0" and "  64" are both four characters wide.
    for (const char *row :
         {"   0  done", "   1  failed", "   2  refused", "   3  a settings", "  64  usage", "  75  temporary"})
        EXPECT_TRUE(help.contains(QLatin1String(row))) << row;
    EXPECT_TRUE(help.startsWith(UsageText()));
    // In this pattern $ also matches before a final newline, so the text passes with or without
    // one.
    EXPECT_TRUE(VersionText().contains(QRegularExpression(QStringLiteral("^zorvik \\d+\\.\\d+\\.\\d+$"))))
        << VersionText().toStdString();
}

// A sysop without the window has --help and the man page: each names every
// option the program takes.
TEST(CommandLineParse, HelpAndTheManPageNameEveryOption)
{
    QFile page(QStringLiteral(ZORVIK_SOURCE_DIR "/packaging/zorvik.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The man page source writes a hyphen as \-. This has to be undone before the search, or
    // --station would not be found there.
    const QString manPage = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const QString help = HelpText();
    const QStringList options = OptionNames();
    // A lower bound, so that an empty or badly shortened list cannot let the loop below pass
    // without testing anything.
    EXPECT_GE(options.size(), 19);
    for (const QString &option : options) {
        // An option given alone may fail for another reason, as --station does without its
        // directory. Only the unknown-option error counts here.
        EXPECT_FALSE(ParseCommandLine({option}).error.startsWith(QStringLiteral("unknown option")))
            << option.toStdString();
        // The lookahead refuses a match that runs on into a longer name: the -h inside --help does
        // not count as -h, because an e follows it.
        const QRegularExpression named(QRegularExpression::escape(option) + QStringLiteral("(?![a-z-])"));
        EXPECT_TRUE(help.contains(named)) << option.toStdString() << " is not in --help";
        EXPECT_TRUE(manPage.contains(named)) << option.toStdString() << " is not in the man page";
    }
}

TEST(InstanceLock, ASecondHolderIsRefusedAndTold)
{
    QTemporaryDir dir;
    InstanceLock first;
    ASSERT_TRUE(first.acquire(dir.path(), QStringLiteral("daemon")));
    // Both locks live in one process, so the lock must also hold between two objects of the same
    // process. A lock owned per process, such as an fcntl record lock, would let the second one
    // in.
    InstanceLock second;
    EXPECT_FALSE(second.acquire(dir.path(), QStringLiteral("GO")));
    // An empty error() together with a false result means that somebody else holds the lock; the
    // pid and mode then say who.
    EXPECT_TRUE(second.error().isEmpty()) << second.error().toStdString();
    EXPECT_EQ(second.holderPid(), qint64(getpid()));
    EXPECT_EQ(second.holderMode(), QStringLiteral("daemon"));
    const QString message = AnotherInstanceMessage(dir.path(), second.holderPid(), second.holderMode());
    EXPECT_TRUE(message.contains(QStringLiteral("PID %1").arg(getpid()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("kill -USR1 %1").arg(getpid()))) << message.toStdString();
}

TEST(InstanceLock, IsFreeAgainOnceTheHolderIsGoneAndALeftFileDoesNotBlock)
{
    QTemporaryDir dir;
    {
        // The inner scope releases this lock through its destructor before the file is rewritten
        // below.
        InstanceLock first;
        ASSERT_TRUE(first.acquire(dir.path(), QStringLiteral("window")));
    }
    // What a killed ZORVIK leaves: the file with its line, but no lock.
    QFile left(dir.filePath(InstanceLock::fileName()));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly | QIODevice::Truncate));
    left.write("999999 daemon\n");
    left.close();
    InstanceLock next;
    ASSERT_TRUE(next.acquire(dir.path(), QStringLiteral("GO")));
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    // The new line replaces the stale one completely, so nothing of "999999 daemon" may remain.
    EXPECT_EQ(left.readAll(), QByteArray::number(qint64(getpid())) + " GO\n");
    // A window as holder gets no kill hint, unlike the daemon in the test above.
    EXPECT_FALSE(AnotherInstanceMessage(dir.path(), 12, QStringLiteral("window")).contains(QStringLiteral("kill")));
}
