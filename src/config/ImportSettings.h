#pragma once

#include "config/ListPosition.h"

#include <QString>
#include <QStringList>

namespace zorvik {

class StationCore;
struct AutoDialSettings;

// The IMPORT tab's lists, by position (see ListPosition.h); NoneChosen is a
// list left on its prompt.
enum class DownloadChoice : int { NoneChosen = -1, Nothing = 0, AllMail = 1, ZorvikMail = 2 };
// The action builds MAIL.IN and needs no directory; the two before it move
// the files (unzipped or not) into the action directory.
enum class ImportActionChoice : int { NoneChosen = -1, Move = 0, Unzip = 1, MailIn = 2 };
enum class MailProtocol : int { Pop3 = 0, Imap = 1 };

// import.cfg.
struct ImportSettings {
    DownloadChoice DownloadMode = DownloadChoice::Nothing;
    ImportActionChoice ImportAction = ImportActionChoice::Move;
    QString ImportDir;
    // Lines 4 to 7, each optional: a file without them fetches by POP3 and
    // waits for the sessions, as before they existed.
    MailProtocol ImportProtocol = MailProtocol::Pop3;
    QString ImportFolder;     // the IMAP folder fetched; empty: INBOX
    QString ImportKeepFolder; // the IMAP folder that keeps what was taken; empty: removed
    bool PushOn = false;      // send and receive as traffic appears
};

// import.cfg: download mode, import action (list positions, -1 for none),
// the action directory, then the protocol (0 POP3, 1 IMAP), the IMAP folder,
// the folder that keeps a copy and push (0 or 1). A missing file changes
// nothing; every number is checked before anything changes. Without
// announce the reading leaves no log entry (a check that writes no file).
void ReadImportSettings(StationCore &station, ImportSettings &import, bool announce = true);
// The first three lines; the protocol, folders and push stay as the station has them.
void SaveImportSettings(StationCore &station, ImportSettings &import, DownloadChoice downloadMode,
                        ImportActionChoice importAction, const QString &importDir);
// All of them. A station on POP3 without push writes the three lines alone.
void SaveImportSettings(StationCore &station, ImportSettings &import, const ImportSettings &settings);

// Push needs a link that stays up: not a station that dials.
bool PushPossible(const AutoDialSettings &autoDial);
// Push is on and the link allows it.
bool PushActive(const ImportSettings &imports, const AutoDialSettings &autoDial);

// Where a window or daemon that pushes leaves the state of its watches, for
// --status; none while nothing pushes.
QString PushStatusPath(const StationCore &station);
// The push lines of a running window or daemon, when they are fresh (a
// killed one leaves lines no one renews).
QStringList ReadPushStatus(const StationCore &station);

} // namespace zorvik
