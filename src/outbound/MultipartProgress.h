#pragma once

#include <QFile>
#include <QString>

namespace zorvik {

class StationCore;

// How far the cut of an export file got: the offset just after the last part
// that is whole on disk (with its archive) and that part's number. Kept in
// mpart/.cut.EXPORTFILE, durably, after every part.
// A cut writes its first record (offset 0) before its first part, so a part
// of a kill before the first whole part is also known as a leftover.
struct CutProgress {
    qint64 offset = 0;
    int part = -1; // -1: no record
};

// The record of an interrupted cut of this export file, checked against the
// file (the same file, the same bytes before the offset), else nothing. Parts
// numbered after the recorded one are half-written leftovers and are removed,
// one log line each; a record that no longer fits the file is dropped.
CutProgress ResumeCut(StationCore &station, const QString &exportFile, const QString &exportPath);

void WriteCutProgress(const StationCore &station, const QString &exportFile, const QFile &input,
                      const CutProgress &progress);

// The cut is finished and its export file backed up and removed.
void RemoveCutProgress(const StationCore &station, const QString &exportFile);

} // namespace zorvik
