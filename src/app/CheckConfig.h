#pragma once

#include <QString>

namespace zorvik {

// --check-config: every settings file of the station directory read as a
// session would read it, each problem printed as "FILE:LINE: what was
// expected". Changes nothing. Exit status 0 when all can be used, 3 when not.
// With connect (--connect), once the files can be used, the SMTP and POP3
// servers are connected to and logged in to, one plain line per server; the
// exit status is then the most serious failure's (75, 1 or 3).
int RunCheckConfig(const QString &stationDir, bool connect = false);

} // namespace zorvik
