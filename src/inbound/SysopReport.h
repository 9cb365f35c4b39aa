#pragma once

#include <QString>

namespace zorvik {

class StationCore;
struct ReportSettings;

// Appends the session log and the mail fetched in this session to
// AppDir/MAIL.IN as private messages to the sysop, as the report options
// say; deletes mes/totalmes.mes.
void SysopReport(StationCore &station, const ReportSettings &report);

// The record that makes the report's append to MAIL.IN all or nothing.
QString ReportJournal(const StationCore &station);

// The command line of a private message to the sysop written by ZORVIK.
QString SysopMessageLine(const ReportSettings &report);

} // namespace zorvik
