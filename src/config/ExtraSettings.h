#pragma once

#include <QString>

namespace zorvik {

class Station;

constexpr int MultipartSizeMin = 25;
constexpr int MultipartSizeMax = 9999;
constexpr int MultipartSizeDefault = 500;
constexpr int BackupDaysMax = 30;

// extra.cfg.
struct ExtraSettings {
    int BackupDays = 0;
    int MultipartSizeKB = MultipartSizeDefault;
};

// extra.cfg: backup days, multipart size in KB (clamped to 25..9999).
// Without the file: 0 days and 500 KB.
void ReadExtraSettings(Station &station);
// Writes the tab's values; the station keeps its own until the next read.
void SaveExtraSettings(Station &station, int backupDays, int multipartSizeKB);

// The archive size a part of that many KB is about: "190 Kb." for 500.
QString ZipSizeEstimate(int multipartSizeKB);

} // namespace zorvik
