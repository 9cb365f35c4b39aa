#pragma once

#include "inbound/InboundSettings.h"

#include <QString>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct RunningSession;

// The session's inbound processing of AppDir/atm by ImportAction: 0 copies
// every attachment to ImportDir, 1 unpacks the archives there, 2 unpacks
// them, builds MAIL.IN and delivers it to MailInDir. Actions 0 and 2 end
// with the sysop report. What is removed is backed up into the session's
// backup folder; a MAIL.IN the BBS has not taken yet is a temporary failure.
void ProcessAttachments(StationCore &station, const InboundSettings &settings, RunningSession &session);

// Appends every BBS export file of workdir2 to AppDir/MAIL.IN (created when
// missing) by the import file's line rules; other files go to the backup
// folder "nonFBB". Every file is removed from workdir2.
void AssembleMailIn(StationCore &station, const ExtraSettings &extra, const RunningSession &session);

// The name a duplicate file of workdir1 gets in workdir2: FBBEXP.TXT gives
// FBBEXP01.TXT, LONGFILENAME.TEXT gives LONGFILE01.TEX, README gives README01.REA.
QString RenameDuplicate(StationCore &station, const QString &name);

// Records that make moving an archive's contents into workdir2, and adding
// workdir2 to MAIL.IN, finish or undo whole after a kill.
QString UnpackJournal(const StationCore &station);
QString MailInJournal(const StationCore &station);

// The session-start step for workdir1: contents of an archive whose move was
// cut off go on into workdir2 (the archive is then backed up and removed);
// files of an unpack that was cut off are removed (the archive is still in
// atm and is unpacked again). One log line.
void RecoverUnpacked(StationCore &station, const ExtraSettings &extra, const RunningSession &session);

} // namespace zorvik
