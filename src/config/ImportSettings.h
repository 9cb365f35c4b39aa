#pragma once

#include <QString>

namespace zorvik {

class Station;

// import.cfg. -1 means no entry chosen.
struct ImportSettings {
    int DownloadMode = 0;
    int ImportAction = 0;
    QString ImportDir;
};

// import.cfg: download mode, import action (list positions, -1 for none) and
// the action directory. A missing file changes nothing.
void ReadImportSettings(Station &station);
void SaveImportSettings(Station &station, int downloadMode, int importAction, const QString &importDir);

// Position 2 of the action list builds MAIL.IN and needs no directory.
constexpr int ImportActionMailIn = 2;

} // namespace zorvik
