#pragma once

namespace zorvik {

class Station;
struct RunningSession;

// Before the stages run, what a killed or failed session left is finished or
// undone, one log line each: its own temporaries are removed, a MAIL.IN whose
// delivery was cut off goes again (or, delivered, is backed up and removed),
// interrupted appends to MAIL.IN are cut back or finished, the files of a
// message the seen-list holds as pending are removed (it comes again from the
// server), an archive's contents cut off on their way from workdir1 go on
// into workdir2 (or an unpack cut off is cleared), and archives the server
// accepted are backed up and removed without being sent again. Archives in
// atm, files in workdir2 and MAIL.IN are then taken up by the import stage,
// and a multipart cut resumes after its last whole part when it runs.
// Backups go into the session's backup folder.
void RecoverInterruptedSession(Station &station, const RunningSession &session);

} // namespace zorvik
