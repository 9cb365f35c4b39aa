#pragma once

#include <QString>

namespace zorvik {

// --check-config: every settings file of the station directory read as a
// session would read it, each problem printed as "FILE:LINE: what was
// expected". Changes nothing. Exit status 0 when all can be used, 3 when not.
int RunCheckConfig(const QString &stationDir);

} // namespace zorvik
