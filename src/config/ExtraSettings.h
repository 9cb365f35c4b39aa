#pragma once

#include <QString>

namespace zorvik {

class StationCore;

constexpr int MultipartSizeMin = 25;
constexpr int MultipartSizeMax = 9999;
constexpr int MultipartSizeDefault = 500;
constexpr int BackupDaysMax = 30;
constexpr int MaxMessageMBDefault = 256;
constexpr int MaxMessageMBMax = 1024 * 1024;
// The reserve when its line is missing: 1.5 times the maximum message size, as Postfix keeps.
constexpr int ReserveMBUnset = -1;

// extra.cfg.
struct ExtraSettings {
    int BackupDays = 0;
    int MultipartSizeKB = MultipartSizeDefault;
    // The largest message fetched, in MB; 0: no maximum.
    int MaxMessageMB = MaxMessageMBDefault;
    // The free space every write of a session leaves on the station's and
    // the BBS's file systems, in MB; 0: none; ReserveMBUnset: 1.5 x MaxMessageMB.
    int ReserveMB = ReserveMBUnset;

    qint64 maxMessageBytes() const { return qint64(MaxMessageMB) * 1024 * 1024; }
    int reserveMB() const { return ReserveMB == ReserveMBUnset ? MaxMessageMB * 3 / 2 : ReserveMB; }
    qint64 reserveBytes() const { return qint64(reserveMB()) * 1024 * 1024; }
};

// extra.cfg: backup days, multipart size in KB (clamped to 25..9999), and
// two optional lines: the maximum message size in MB (256 when missing, 0 for
// none) and the free-space reserve in MB (1.5 x the maximum when missing, 0
// for none). Without the file: 0 days, 500 KB, 256 MB, 384 MB.
void ReadExtraSettings(StationCore &station, ExtraSettings &extra);
// Writes the tab's values, all four lines; the station keeps its own until the next read.
void SaveExtraSettings(StationCore &station, int backupDays, int multipartSizeKB, int maxMessageMB, int reserveMB);

// The archive size a part of that many KB is about: "190 Kb." for 500.
QString ZipSizeEstimate(int multipartSizeKB);

} // namespace zorvik
