#pragma once

#include <QString>

#include <array>

namespace zorvik {

class StationCore;

constexpr int ReportOptionCount = 10;

// The REPORT tab's options the sysop report uses, by position in its list.
enum class ReportOption : int { SendSessionLog = 0, SendMailCopy = 1 };

// The ten check boxes of the REPORT tab, in its order: by position for the
// tab and the file, by name for the options that mean something.
struct ReportOptionFlags : std::array<bool, ReportOptionCount> {
    using std::array<bool, ReportOptionCount>::operator[];
    bool &operator[](ReportOption option) { return (*this)[static_cast<std::size_t>(option)]; }
    bool operator[](ReportOption option) const { return (*this)[static_cast<std::size_t>(option)]; }
};

// report.cfg.
struct ReportSettings {
    QString SysopName, SysopCall, BbsCall;
    ReportOptionFlags ReportOptions{};
};

// report.cfg: sysop name, sysop call, BBS call, then ten option flags.
// A missing file changes nothing; only "1" checks an option.
void ReadReportSettings(StationCore &station, ReportSettings &report);
void SaveReportSettings(StationCore &station, const ReportSettings &report);

} // namespace zorvik
