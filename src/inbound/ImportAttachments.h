#pragma once

#include <QString>

namespace zorvik {

class Station;

// The session's inbound processing of AppDir/atm by ImportAction: 0 copies
// every attachment to ImportDir, 1 unpacks the archives there, 2 unpacks
// them, builds MAIL.IN and delivers it to MailInDir. Actions 0 and 2 end
// with the sysop report.
void ProcessAttachments(Station &station);

// Appends every BBS export file of workdir2 to AppDir/MAIL.IN (created when
// missing) by the import file's line rules; other files go to the backup
// folder "nonFBB". Every file is removed from workdir2.
void AssembleMailIn(Station &station);

// The name a duplicate file of workdir1 gets in workdir2: FBBEXP.TXT gives
// FBBEXP01.TXT, LONGFILENAME.TEXT gives LONGFILE01.TEX, README gives README01.REA.
QString RenameDuplicate(Station &station, const QString &name);

} // namespace zorvik
