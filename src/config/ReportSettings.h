#pragma once

#include <QString>

#include <array>

namespace zorvik {

class Station;

constexpr int ReportOptionCount = 10;

// report.cfg.
struct ReportSettings {
    QString SysopName, SysopCall, BbsCall;
    std::array<bool, ReportOptionCount> ReportOptions{};
};

// Report options used by the sysop report.
constexpr int SendSessionLog = 0;
constexpr int SendMailCopy = 1;

// report.cfg: sysop name, sysop call, BBS call, then ten option flags.
// A missing file changes nothing; only "1" checks an option.
void ReadReportSettings(Station &station);
void SaveReportSettings(Station &station);

} // namespace zorvik
