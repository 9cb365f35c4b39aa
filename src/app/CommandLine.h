#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

// What a start of the program was asked to do.
enum class Command {
    Window,         // no word, no command option: the window
    Session,        // a session word (GO, SEND, RECEIVE): one session, then the end
    Daemon,         // --daemon: the AutoDIAL plan without a window
    Help,           // --help
    Version,        // --version
    CheckConfig,    // --check-config [--connect]
    SetPassword,    // --set-password
    Keygen,         // --keygen [--force]: the station's signing key
    Status,         // --status [--json]: what waits in the station, without a session
    Authorize,      // --authorize [--browser]: OAuth2 sign-in of the station
    SetOAuthSecret, // --set-oauth-secret: the OAuth2 client secret of oauth.cfg
    Held,           // --held: the held mails
    Release,        // --release ID: a held mail's attachments go in at the next session
    Drop,           // --drop ID: a held mail is deleted (its backup copy stays)
    NewStation,     // --new-station: a new station's settings files from KEY=VALUE lines
};

struct CommandLine {
    Command command = Command::Window;
    // --station DIR; empty: the current directory.
    QString stationDir;
    // --default-station (the station directory is the user's own) and
    // --new-station: the station directory is made when missing.
    bool makeStationDir = false;
    // --connect (with --check-config): also log in to the mail servers.
    bool connect = false;
    // --force (with --keygen): replace an existing station key.
    bool force = false;
    // --browser (with --authorize): the loopback flow instead of the device code.
    bool browser = false;
    // --json (with --status): one JSON object instead of the text.
    bool json = false;
    // The held mail --release or --drop names.
    QString heldId;
    // The words after the options; the first one picks the session's stages.
    QStringList words;
    // Set when the line cannot be used: the reason, for the usage message.
    QString error;
};

// The user's own station: $XDG_DATA_HOME/zorvik/station (~/.local/share/zorvik/station).
QString DefaultStationDir();

// Reads the arguments after the program name. Options may stand anywhere;
// "--" ends them. An unknown option, a missing value or two commands at once
// give an error; words stay words as they always were.
CommandLine ParseCommandLine(const QStringList &arguments);

// Every option the command line takes, as typed ("--station", "--json", ...).
QStringList OptionNames();

// True for the commands that change nothing and so run beside another
// ZORVIK in the same station directory.
bool IsReadOnly(Command command);

// The short usage text (printed with exit status 64) and the full help.
QString UsageText();
QString HelpText();

// "zorvik X.Y.Z"
QString VersionText();

} // namespace zorvik
