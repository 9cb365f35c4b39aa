/*
 * Reads a password without showing it and stores it protected in the settings of the current
 * directory. ReadPassword turns the terminal echo off around ReadLine, and PasswordFromInput
 * strips the line end. SavedTerminal and EchoOff are shared with the signal handler, which puts
 * the terminal back if the program is interrupted meanwhile.
 */
#include "app/SetPassword.h"

#include "app/ConsoleView.h"
#include "config/PasswordLine.h"
#include "core/Log.h"
#include "config/Station.h"
#include "platform/Failure.h"

#include <QDir>

#include <csignal>
#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace zorvik {

namespace {

struct termios SavedTerminal {};
volatile std::sig_atomic_t EchoOff = 0;

// An interrupt while the echo is off must not leave the terminal mute.
extern "C" void RestoreEchoAndEnd(int number)
{
    if (EchoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
    ::signal(number, SIG_DFL);
    ::raise(number);
}

QByteArray ReadLine(std::FILE *in)
{
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.push_back(char(c));
    if (c == '\n')
        line.push_back('\n');
    return QByteArray::fromStdString(line);
}

QByteArray ReadPassword(const char *prompt)
{
    // Input from a pipe or a file has no echo to turn off and gets no prompt.
    if (!::isatty(STDIN_FILENO))
        return PasswordFromInput(ReadLine(stdin));
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // The order matters: the handler restores SavedTerminal, so that is filled first, and the
    // handlers are set before the echo goes off. ECHONL still shows the Enter key's line break.
    if (::tcgetattr(STDIN_FILENO, &SavedTerminal) == 0) {
        struct termios quiet = SavedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, RestoreEchoAndEnd);
        std::signal(SIGTERM, RestoreEchoAndEnd);
        std::signal(SIGHUP, RestoreEchoAndEnd);
        EchoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    const QByteArray password = PasswordFromInput(ReadLine(stdin));
    if (EchoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
        // The handlers stay installed; with the flag at 0 they leave the terminal alone and just
        // end the program by the signal.
        EchoOff = 0;
    }
    return password;
}

} // namespace

QByteArray ReadSecretLine(const char *prompt)
{
    return ReadPassword(prompt);
}

QByteArray PasswordFromInput(const QByteArray &line)
{
    QByteArray password = line;
    // Newline first, then carriage return, one of each at most: "abc\r\n" gives "abc". Spaces are
    // kept as part of the password.
    if (password.endsWith('\n'))
        password.chop(1);
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}

int RunSetPassword()
{
    ConsoleView view(true);
    Station station(view);
    station.AppDir = QDir::currentPath();
    QByteArray password = ReadPassword("Password: ");
    // An empty line or end of input counts as no password, and the stored one is kept.
    if (password.isEmpty()) {
        std::fputs("zorvik: no password read; zorvik.cfg is unchanged.\n", stderr);
        return ExitUsage;
    }
    try {
        // Latin-1, as every settings line is read and written.
        WriteProtectedPassword(station, QString::fromLatin1(password));
    } catch (const Failure &error) {
        std::fprintf(stderr, "zorvik: %s\n", error.text().toLocal8Bit().constData());
        return ExitFailed;
    }
    password.fill('\0');
    std::fprintf(stderr, "zorvik: the password is stored protected on line 10 of %s\n",
                 QDir::toNativeSeparators(station.inAppDir(QStringLiteral("zorvik.cfg"))).toLocal8Bit().constData());
    return ExitDone;
}

} // namespace zorvik
