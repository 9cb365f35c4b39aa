/*
 * Runs real programs through TokenCommand and checks which part of their output becomes the token
 * and how each way of failing is reported. Most tests hand a small script to /bin/sh and compare
 * the token, or the kind and full text of the Failure thrown. The last test needs no process: it
 * checks how a command line is split into words.
 */
#include "platform/Failure.h"
#include "platform/OAuthTokenCommand.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace zorvik;

namespace {

// The token command as a sysop's script would be: /bin/sh running a script
// given as its argument (the program itself is started without a shell).
TokenCommand Script(const char *script, int limitMs = 5000)
{
    // The script is one argument, so its quotes and blanks reach sh untouched.
    return TokenCommand({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(script)}, limitMs);
}

} // namespace

TEST(TokenCommand, TheFirstLineOfItsOutputIsTheToken)
{
    // Standard error is left out of the token, and the second line of output is ignored.
    EXPECT_EQ(Script("printf 'eyJ0.abc-_~+/=\\nsecond line\\n'; echo noise >&2").accessToken(false).token,
              QStringLiteral("eyJ0.abc-_~+/="));
    // Blanks around the token are cut off, and the newline may be missing.
    EXPECT_EQ(Script("printf '  tok-without-newline  '").accessToken(true).token,
              QStringLiteral("tok-without-newline"));
}

TEST(TokenCommand, ItRunsWithoutAShell)
{
    // Were a shell to read the line, $HOME and the quotes would change.
    TokenCommand command({QStringLiteral("/bin/echo"), QStringLiteral("$HOME*")}, 5000);
    EXPECT_EQ(command.accessToken(false).token, QStringLiteral("$HOME*"));
}

TEST(TokenCommand, FailuresSayWhatHappenedWithItsStandardError)
{
    // Standard error is added after a colon when there is any; the killed command wrote none. A
    // program that ran is named "sh", one that could not be started by its full path.
    const struct {
        const char *name;
        QStringList command;
        FailureKind kind;
        const char *text;
    } rows[] = {
        {"exit status",
         {"/bin/sh", "-c", "echo 'refresh token expired; run: oauth2ms --authorize' >&2; exit 3"},
         FailureKind::Permanent,
         "The token command sh failed with exit status 3: refresh token expired; run: oauth2ms --authorize"},
        {"no output", {"/bin/sh", "-c", "exit 0"}, FailureKind::Permanent, "The token command sh printed no token"},
        {"a blank in the token",
         {"/bin/sh", "-c", "echo 'not a token'; echo why >&2"},
         FailureKind::Permanent,
         "The token command sh printed no token: why"},
        {"killed", {"/bin/sh", "-c", "kill -9 $$"}, FailureKind::Permanent, "The token command sh crashed"},
        {"missing",
         {"/nonexistent/get-token"},
         FailureKind::Permanent,
         "The token command /nonexistent/get-token cannot be started: execvp: No such file or directory"},
    };
    for (const auto &row : rows) {
        TokenCommand command(row.command, 5000);
        try {
            command.accessToken(false);
            // Reached only when no Failure was thrown; the loop still goes on to the next row.
            ADD_FAILURE() << row.name << ": gave a token";
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), row.kind) << row.name;
            EXPECT_EQ(failure.text(), QString::fromUtf8(row.text)) << row.name;
        }
    }
}

TEST(TokenCommand, OneThatHangsIsStoppedAtItsTimeLimit)
{
    // With exec the sleep takes over the shell's process, so stopping the command leaves no child
    // behind. The limit of 300 ms appears as "0.3 s" in the message.
    TokenCommand command = Script("echo waiting for the provider >&2; exec sleep 60", 300);
    QElapsedTimer timer;
    timer.start();
    try {
        command.accessToken(false);
        ADD_FAILURE() << "gave a token";
    } catch (const Failure &failure) {
        // Temporary, unlike the failures in the table above: a later try may be answered in time.
        EXPECT_EQ(failure.kind(), FailureKind::Temporary);
        EXPECT_EQ(failure.text(),
                  QStringLiteral(
                      "The token command sh gave no token within 0.3 s and was stopped: waiting for the provider"));
    }
    // Stopped, not waited for: well under the minute the command would take.
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST(TokenCommand, SplittingLikeAShellWithoutExpansion)
{
    QString error;
    // Five words: both kinds of quotes keep blanks, a backslash keeps the blank in "f g" and the
    // quote in h"i.
    EXPECT_EQ(SplitCommandLine(QStringLiteral(R"(a "b c" 'd e' f\ g "h\"i")"), error),
              (QStringList{"a", "b c", "d e", "f g", "h\"i"}));
    EXPECT_FALSE(SplitCommandLine(QStringLiteral("a 'b"), error));
    EXPECT_EQ(error, QStringLiteral("a quote is not closed"));
    // Blanks alone are an error, not an empty list.
    EXPECT_FALSE(SplitCommandLine(QStringLiteral("   "), error));
    EXPECT_EQ(error, QStringLiteral("no words"));
}
