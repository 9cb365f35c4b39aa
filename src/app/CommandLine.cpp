/*
 * Turns the program's arguments into a CommandLine and supplies the usage, help and version texts.
 * ParseCommandLine first walks the arguments once, collecting the directory, the flags, the
 * command and the words, and stops at the first argument that gives an error. Only then does it
 * check which of them go together, so the order in which options were typed does not matter. The
 * command options sit in one table that both the parser and OptionNames read, while the other
 * options and the help text are written out by hand. Nothing here touches the disk or prints:
 * errors travel back as text in the result.
 */
#include "app/CommandLine.h"

#include <QStandardPaths>

#include <array>

namespace zorvik {

namespace {

// One row of the table below, tying an option as typed to its command. The array's size is written
// out, so a new row needs the number raised too: one row too many does not compile, and a number
// too high leaves a row whose name is null.
struct CommandOption {
    const char *name;
    Command command;
};

// The options that choose what the program does; one of them at a time.
constexpr std::array<CommandOption, 13> CommandOptions{{
    {"--help", Command::Help},
    {"--version", Command::Version},
    {"--keygen", Command::Keygen},
    {"--status", Command::Status},
    {"--daemon", Command::Daemon},
    {"--set-password", Command::SetPassword},
    {"--check-config", Command::CheckConfig},
    {"--authorize", Command::Authorize},
    {"--set-oauth-secret", Command::SetOAuthSecret},
    {"--held", Command::Held},
    {"--release", Command::Release},
    {"--drop", Command::Drop},
    {"--new-station", Command::NewStation},
}};

// Looks an argument up by exact match, so neither a shortened "--keyg" nor "--help=1" is found.
// The pointer leads into the constant table and stays valid for the whole run; null means that the
// argument is no command option.
const CommandOption *FindCommandOption(const QString &argument)
{
    for (const CommandOption &option : CommandOptions)
        if (argument == QLatin1String(option.name))
            return &option;
    // The short forms borrow rows by position: --help must stay first in the table and --version
    // second, or -h and -V would start other commands.
    if (argument == QStringLiteral("-h"))
        return &CommandOptions[0];
    if (argument == QStringLiteral("-V"))
        return &CommandOptions[1];
    return nullptr;
}

// Tells whether words may stand beside the command. During parsing a command that passes is still
// Window, because no table row yields Session; ParseCommandLine sets Session itself once it has
// seen a word.
bool TakesWords(Command command)
{
    return command == Command::Window || command == Command::Session;
}

} // namespace

// Builds the path from the generic data location, which has no organisation or application name in
// it, so the result does not depend on what the application object is called. Qt only names the
// location and does not create it, which is why --default-station also sets makeStationDir.
QString DefaultStationDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorvik/station");
}

// Works in two passes: the loop reads each argument by itself, the checks after it judge the
// combination. With no arguments the result keeps its defaults: the window, in the current
// directory.
CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    // Tells a command that was given from the default. Without it the first command option would
    // be compared with Window and refused as a second command.
    bool commandGiven = false;
    bool optionsEnded = false;
    // The loop ends as soon as an error is set, so later arguments cannot replace the reason. The
    // index also moves inside the body, where an option takes the argument after it as its value.
    for (int i = 0; i < arguments.size() && line.error.isEmpty(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" and an empty argument count as words. After "--" everything does: "-- --json"
        // gives the word "--json" and leaves the json flag unset.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("-")) {
            line.words.append(argument);
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (argument == QStringLiteral("--station") || argument.startsWith(QStringLiteral("--station="))) {
            // The value starts after the first "=" and keeps any later ones: "--station=/a=b"
            // gives "/a=b". In the two-argument form the next argument is taken whatever it looks
            // like, even with a leading "-". When the directory is named more than once, the last
            // one counts.
            if (argument.contains(QLatin1Char('=')))
                line.stationDir = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size())
                line.stationDir = arguments[++i];
            else
                line.error = QStringLiteral("--station needs a directory");
            // Catches "--station=" and an empty next argument. An empty stationDir stands for the
            // current directory, so without this check the program would quietly work there
            // instead of reporting the missing value.
            if (line.error.isEmpty() && line.stationDir.isEmpty())
                line.error = QStringLiteral("--station needs a directory");
        } else if (argument == QStringLiteral("--default-station")) {
            line.stationDir = DefaultStationDir();
            // Only a request to the caller; the directory is not made during parsing.
            line.makeStationDir = true;
        } else if (argument == QStringLiteral("--force")) {
            line.force = true;
        } else if (argument == QStringLiteral("--browser")) {
            line.browser = true;
        } else if (argument == QStringLiteral("--connect")) {
            line.connect = true;
        } else if (argument == QStringLiteral("--json")) {
            line.json = true;
        } else if (const CommandOption *option = FindCommandOption(argument)) {
            // Repeating the same command is allowed: "--status --status" passes, while "--status
            // --held" is refused with --held named in the message.
            if (commandGiven && line.command != option->command)
                line.error = QStringLiteral("%1 cannot be combined with another command option").arg(argument);
            line.command = option->command;
            commandGiven = true;
            if (option->command == Command::Release || option->command == Command::Drop) {
                // Unlike --station, an ID may not begin with "-", so "--release --json" reports a
                // missing ID instead of taking the option for one. Stepping the index past the ID
                // keeps it out of the words, which would otherwise be refused beside a command.
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')))
                    line.heldId = arguments[++i];
                else
                    line.error = QStringLiteral("%1 needs the ID of a held mail (see --held)").arg(argument);
            }
        } else {
            // Reached by whatever starts with "-" and matched nothing above, including a flag with
            // a value attached, such as "--json=1".
            line.error = QStringLiteral("unknown option %1").arg(argument);
        }
    }
    // An error from the loop is returned as it is; the checks below would otherwise overwrite it
    // with a less fitting one.
    if (!line.error.isEmpty())
        return line;
    // A new station goes where it is named, the folder made as it is written.
    if (line.command == Command::NewStation)
        line.makeStationDir = true;
    // These checks wait for the end of the loop because a flag may come before its command:
    // "--force --keygen" is as good as the other order. The chain reports one error at most, the
    // first that applies, so "--force GO" is refused for --force. Words turn the command into
    // Session only when every check has passed.
    if (line.force && line.command != Command::Keygen)
        line.error = QStringLiteral("--force goes with --keygen only");
    else if (line.connect && line.command != Command::CheckConfig)
        line.error = QStringLiteral("--connect goes with --check-config only");
    else if (line.browser && line.command != Command::Authorize)
        line.error = QStringLiteral("--browser goes with --authorize only");
    else if (line.json && line.command != Command::Status)
        line.error = QStringLiteral("--json goes with --status only");
    else if (!line.words.isEmpty() && !TakesWords(line.command))
        line.error =
            QStringLiteral("a session word (%1) cannot be combined with a command option").arg(line.words.first());
    else if (!line.words.isEmpty())
        line.command = Command::Session;
    return line;
}

// Joins the handwritten options with the table's names. A new command option appears here by
// itself, but one that gets its own branch in ParseCommandLine must also be added to the list
// below. The short forms -h and -V and the "--" marker are not included.
QStringList OptionNames()
{
    QStringList names{QStringLiteral("--station"), QStringLiteral("--default-station"), QStringLiteral("--force"),
                      QStringLiteral("--browser"), QStringLiteral("--connect"),         QStringLiteral("--json")};
    for (const CommandOption &option : CommandOptions)
        names.append(QLatin1String(option.name));
    return names;
}

// Names the read-only commands one by one, so a newly added command counts as changing the station
// until it is listed here. Authorize gives false, since signing in stores a token.
bool IsReadOnly(Command command)
{
    return command == Command::Help || command == Command::Version || command == Command::CheckConfig ||
           command == Command::Status || command == Command::Held;
}

QString VersionText()
{
    // ZORVIK_VERSION has to be a string literal defined at build time: the compiler joins it to
    // the text before it.
    return QStringLiteral("zorvik " ZORVIK_VERSION);
}

// Written by hand and not derived from the option table, so a new or changed option needs its line
// here as well. HelpText begins with this same text.
QString UsageText()
{
    return QStringLiteral("Usage: zorvik [--station DIR]                  the window\n"
                          "       zorvik [--station DIR] GO|SEND|RECEIVE  one session without a window\n"
                          "       zorvik [--station DIR] --keygen [--force]  the station's signing key\n"
                          "       zorvik [--station DIR] --status [--json] what waits, without a session\n"
                          "       zorvik [--station DIR] --held | --release ID | --drop ID\n"
                          "       zorvik [--station DIR] --new-station < ANSWERS\n"
                          "       zorvik [--station DIR] --daemon         the AutoDIAL plan without a window\n"
                          "       zorvik [--station DIR] --set-password\n"
                          "       zorvik [--station DIR] --check-config [--connect]\n"
                          "       zorvik [--station DIR] --authorize [--browser]\n"
                          "       zorvik [--station DIR] --set-oauth-secret\n"
                          "       zorvik --help | --version\n");
}

QString HelpText()
{
    // Putting the usage text in front keeps the synopsis in one place. The descriptions and exit
    // statuses that follow are plain text that no code checks, so a change in behaviour has to be
    // carried over here.
    return UsageText() +
           QStringLiteral("\n"
                          "ZORVIK carries an FBB BBS's forward traffic by e-mail. It works in a\n"
                          "station directory: the current directory, or the one --station names.\n"
                          "\n"
                          "Session words (read in upper case; each counts wherever it occurs in\n"
                          "the word):\n"
                          "  GO               send and receive, then end\n"
                          "  SEND             send only\n"
                          "  RECEIVE          receive only\n"
                          "  anything else    the backup and the attachment processing only (said\n"
                          "                   in the log and on standard error); exit 0\n"
                          "\n"
                          "Options:\n"
                          "  --station DIR    work in the station directory DIR\n"
                          "  --default-station  work in your own station, $XDG_DATA_HOME/zorvik/station\n"
                          "                   (~/.local/share/zorvik/station), made when missing\n"
                          "  --keygen         create the station's Ed25519 key (station.key, mode 0600)\n"
                          "                   and print its public key for the partners' partners.cfg\n"
                          "  --force          with --keygen: replace an existing key\n"
                          "  --status         per export row the export file, archives and parts\n"
                          "                   queued (age, last server reply), a MAIL.IN waiting,\n"
                          "                   locks, held mail, a running daemon and its next session,\n"
                          "                   the last sessions; no display, no session. Exit 0 when\n"
                          "                   nothing needs the sysop, 75 when the last session failed\n"
                          "                   for now, 1 when something needs the sysop\n"
                          "  --json           with --status: the same as one JSON object\n"
                          "  --held           the held mails: ID, sender, subject, reason, since when\n"
                          "  --release ID     take a held mail in: its attachments are imported at the\n"
                          "                   next session, as a partner's would be\n"
                          "  --drop ID        delete a held mail (the session backup keeps its copy)\n"
                          "  --new-station    write a new station's settings files from KEY=VALUE lines\n"
                          "                   on standard input (scripts/new-station asks for them)\n"
                          "  --daemon         run the AutoDIAL plan (interval, fixed times, dial-up)\n"
                          "                   without a window. SIGTERM or SIGINT: let a running session\n"
                          "                   stop at its next safe point, then exit 0; SIGHUP: read the\n"
                          "                   settings files again; SIGUSR1: start a session now\n"
                          "  --set-password   read the mailbox password from standard input (no echo\n"
                          "                   on a terminal) and store it protected on line 10 of\n"
                          "                   zorvik.cfg; nothing else in the file changes\n"
                          "  --check-config   read every settings file as a session would and print\n"
                          "                   each problem as FILE:LINE: what was expected; exit 3\n"
                          "                   when there is one, 0 when all can be used\n"
                          "  --connect        with --check-config: once the files can be used, connect\n"
                          "                   and log in to the SMTP and POP3 servers (nothing is sent\n"
                          "                   or fetched) and say per server what worked; exit 75 when\n"
                          "                   a server cannot be reached now, 1 when it refuses the\n"
                          "                   login or its certificate is not trusted\n"
                          "  --authorize      sign the station in with its OAuth2 provider (oauth.cfg,\n"
                          "                   method signin) by a device code: open the address it\n"
                          "                   prints on any device and type the code; the refresh\n"
                          "                   token goes protected into oauth.token\n"
                          "  --browser        with --authorize: sign in through a browser that returns\n"
                          "                   to 127.0.0.1 on this machine; prints the address to open\n"
                          "  --set-oauth-secret  read the OAuth2 client secret from standard input and\n"
                          "                   store it protected as the client-secret line of oauth.cfg\n"
                          "  --help, -h       this text\n"
                          "  --version, -V    the version\n"
                          "\n"
                          "One ZORVIK runs per station directory; --help, --version, --status,\n"
                          "--check-config and --authorize also run beside it.\n"
                          "\n"
                          "Exit status:\n"
                          "   0  done\n"
                          "   1  failed: something needs the sysop (see zorvik.log)\n"
                          "   2  refused to start: the BBS or another ZORVIK holds the station (a\n"
                          "      mail.in waits for the BBS, export files are locked, or another\n"
                          "      ZORVIK runs in the station directory)\n"
                          "   3  a settings file or line cannot be used\n"
                          "  64  usage: an unknown option (a parameter starting with -) or an\n"
                          "      option without its value; never a session word\n"
                          "  75  temporary failure: nothing lost, the next session carries on\n");
}

} // namespace zorvik
