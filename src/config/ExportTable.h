#pragma once

#include <QString>

#include <array>

namespace zorvik {

class StationCore;

constexpr int ExportRows = 100;

struct ExportRow {
    QString ExportActive;
    QString ExportFile;
    QString ExportTo;
    QString ExportMultipart;
};

// export.cfg: one row per export file.
struct ExportSettings {
    std::array<ExportRow, ExportRows> ExportTable;
};

// The file and destination texts of the grid, rows 1 to 100.
struct ExportGridRow {
    QString file;
    QString destination;
};
using ExportGridTexts = std::array<ExportGridRow, ExportRows>;

// export.cfg: 400 lines, four a row (active, file, destination, multipart).
// A missing file leaves the table as it is.
void ReadExportCfg(StationCore &station, ExportSettings &exports);
// Flags from the table ("1" stays "1", anything else becomes "0"), file and
// destination from the grid.
void WriteExportCfg(const StationCore &station, const ExportSettings &exports, const ExportGridTexts &grid);

// A flag cell was clicked: "0" becomes "1", anything else "0".
void ToggleExportFlag(QString &flag);

} // namespace zorvik
