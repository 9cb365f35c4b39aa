#pragma once

#include <QString>

namespace zorvik {

// zorvik --new-station: writes the settings files of a new station from
// "KEY=VALUE" lines on standard input, through the same writers the window's
// tabs use, then checks them as --check-config does. Keys (one a line;
// send may repeat):
//   smtp=HOST:PORT  pop=HOST:PORT  login=NAME  name=TEXT  address=MAIL
//   export-dir=DIR  mailin-dir=DIR
//   send=FILE DESTINATION [multipart]      an export row
//   download=0|1|2  action=0|1|2  import-dir=DIR
//   backup-days=N  part-kb=N
//   every=10|15|20|30|45|60|90   or   fixed=HH:MM[,HH:MM...]   (a permanent link)
// A station directory that already holds zorvik.cfg is left alone (status 1).
// Status 64 for a line that does not read, else the check's: 0, 1 or 3.
int RunNewStation(const QString &stationDir);

} // namespace zorvik
