#include "inbound/ImportAttachments.h"

#include "config/Backup.h"
#include "core/AppendJournal.h"
#include "core/BbsText.h"
#include "core/DurableFile.h"
#include "core/FreeSpace.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "core/StationCore.h"
#include "inbound/InboundSettings.h"
#include "inbound/MailInDelivery.h"
#include "inbound/SysopReport.h"
#include "platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct Folders {
    QString atm, workdir1, workdir2;
    explicit Folders(const StationCore &s)
        : atm(s.inAppDir(QStringLiteral("atm"))),
          workdir1(s.inAppDir(QStringLiteral("workdir1"))),
          workdir2(s.inAppDir(QStringLiteral("workdir2")))
    {
    }
};

QStringList Files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool IsArchiveName(const QString &name)
{
    return name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

QStringList Archives(const QString &folder)
{
    QStringList archives;
    for (const QString &name : Files(folder))
        if (IsArchiveName(name))
            archives.append(name);
    return archives;
}

// Copies a file whole and durably, replacing the target (with the mode, if
// one is given); false (with an ERROR line) when it failed, in which case the
// caller keeps the source.
bool CopyFile(StationCore &s, const ExtraSettings &extra, RunningSession &session, const QString &source,
              const QString &target, int mode = -1)
{
    try {
        KeepReserve(target, extra.reserveBytes(), QFileInfo(source).size());
        CopyDurably(source, target, QString(), mode);
        return true;
    } catch (const ZorvikError &error) {
        const QString text =
            QStringLiteral("Copy of %1 to %2 failed: %3").arg(Native(source), Native(target), error.text());
        WriteLog(s, QStringLiteral("ERROR: ") + text);
        session.noteFailure(FailureKind::Local, text);
        return false;
    }
}

// Moves a file within the station directory (a rename: it needs no space);
// a failure is a local failure, and the source stays.
void MoveFile(StationCore &s, const QString &source, const QString &target)
{
    try {
        MoveDurably(source, target);
    } catch (const ZorvikError &error) {
        WriteLog(
            s, QStringLiteral("ERROR: Move of %1 to %2 failed: %3").arg(Native(source), Native(target), error.text()));
        throw;
    }
}

// An archive that cannot be unpacked goes aside into the backup folder "bad"
// (also when backups are off), so it cannot hold up every later session.
void SetAsideBadArchive(StationCore &s, const RunningSession &session, const QString &path, const QString &name)
{
    const QString bad = session.backupFolder() + QStringLiteral("/bad");
    QDir().mkpath(bad);
    WriteLog(s, QStringLiteral("Moving %1 to %2").arg(Native(path), Native(bad)));
    MoveFile(s, path, bad + QStringLiteral("/") + name);
}

// Unpacks one archive of atm into a folder; false when it was set aside.
// The names it unpacked go to *extracted.
bool Unpack(StationCore &s, const ExtraSettings &extra, RunningSession &session, const QString &path,
            const QString &name, const QString &target, QStringList *extracted)
{
    // What it unpacks is at least the archive's own size; a disk that cannot
    // keep the reserve for that much is the station's fault: the archive stays.
    KeepReserve(target, extra.reserveBytes(), QFileInfo(path).size());
    const ZipExtractResult result = ExtractZip(path, target);
    if (!result.readable || result.entries == 0) {
        WriteLog(s, QStringLiteral("Error - no files in Zip file"));
        SetAsideBadArchive(s, session, path, name);
        // Set aside it jams nothing, but what it carried never reaches the
        // BBS unless the sysop looks at it.
        session.noteFailure(FailureKind::Local,
                            QStringLiteral("Zip file %1 cannot be read, set aside in bad").arg(name));
        return false;
    }
    if (result.noSpace || !result.failed.isEmpty()) {
        // Not the archive's fault: it stays in atm for the next session.
        const QString why = result.noSpace ? result.refused : result.failed.join(QStringLiteral("; "));
        for (const QString &unpacked : result.extracted)
            QFile::remove(target + QStringLiteral("/") + unpacked);
        throw ZorvikError(QStringLiteral("Cannot unpack %1 into %2: %3").arg(Native(path), Native(target), why));
    }
    if (!result.refused.isEmpty()) {
        WriteLog(s, QStringLiteral("ERROR: Zip file %1 refused: %2").arg(name, result.refused));
        SetAsideBadArchive(s, session, path, name);
        // Set aside, it jams nothing; the sysop must look at it.
        session.noteFailure(FailureKind::Local,
                            QStringLiteral("Zip file %1 refused (%2), set aside in bad").arg(name, result.refused));
        return false;
    }
    for (const QString &skipped : result.skipped)
        WriteLog(s, QStringLiteral("Skipping entry of %1: %2").arg(name, skipped));
    WriteLog(s, QStringLiteral("Files extracted = %1").arg(result.extracted.size()));
    *extracted = result.extracted;
    return true;
}

void RemoveFile(StationCore &s, const QString &path)
{
    WriteLog(s, QStringLiteral("Deleting file: ") + Native(path));
    RecycleFile(s, false, path);
}

void MoveAttachments(StationCore &s, const ImportSettings &import, const ExtraSettings &extra, RunningSession &session,
                     const Folders &f)
{
    const QStringList names = Files(f.atm);
    WriteLog(s, QStringLiteral("Moving found attachments to DIR: ") + import.ImportDir);
    for (const QString &name : names) {
        WriteLog(s, QStringLiteral("Copy file: ") + name);
        const QString path = f.atm + QStringLiteral("/") + name;
        // The BBS's folder: the copy reads as the BBS's own files there do.
        const int mode = ModeForFolder(import.ImportDir, {name});
        if (!CopyFile(s, extra, session, path, import.ImportDir + QStringLiteral("/") + name, mode))
            continue;
        BackupOrFail(s, extra, session, path, QStringLiteral("atm"), name);
        RemoveFile(s, path);
    }
}

// Unpacks every archive of atm into the target; afterwards runs for each one
// that was unpacked (path, name, the names unpacked).
void UnpackArchives(StationCore &s, const ExtraSettings &extra, RunningSession &session, const Folders &f,
                    const QString &target,
                    const std::function<void(const QString &, const QString &, const QStringList &)> &afterwards)
{
    const QStringList archives = Archives(f.atm);
    WriteLog(s, QStringLiteral("Unzipping ZIP-files..."));
    for (const QString &name : archives) {
        const QString path = f.atm + QStringLiteral("/") + name;
        WriteLog(s, QStringLiteral("Unzipping file: ") + Native(path));
        QStringList extracted;
        if (Unpack(s, extra, session, path, name, target, &extracted))
            afterwards(path, name, extracted);
    }
}

// What an archive put into the BBS's folder reads as the BBS's own files
// there and is on disk before the archive goes.
void UnzipToImportDir(StationCore &s, const ImportSettings &import, const ExtraSettings &extra, RunningSession &session,
                      const Folders &f)
{
    const auto settle = [&s, &import](const QString &path, const QString &, const QStringList &extracted) {
        const int mode = ModeForFolder(import.ImportDir, extracted);
        for (const QString &name : extracted) {
            const QString file = import.ImportDir + QStringLiteral("/") + name;
            if (::chmod(QFile::encodeName(file).constData(), mode_t(mode)) != 0)
                ThrowFileError(QStringLiteral("Cannot set the mode of"), file,
                               QString::fromLocal8Bit(std::strerror(errno)));
            SyncFile(file);
        }
        SyncDirectory(import.ImportDir);
        RemoveFile(s, path);
    };
    UnpackArchives(s, extra, session, f, import.ImportDir, settle);
}

// Moves what one archive left in workdir1 into workdir2, renumbering names
// already taken there.
void CollectUnpacked(StationCore &s, const Folders &f)
{
    const QStringList names = Files(f.workdir1);
    WriteLog(s, QStringLiteral("Checking downloaded files for duplicate names"));
    for (const QString &name : names) {
        WriteLog(s, QStringLiteral("Checking file: ") + name);
        if (FileReadable(f.workdir2 + QStringLiteral("/") + name)) {
            RenameDuplicate(s, name);
            continue;
        }
        WriteLog(s, QStringLiteral("Copy file: ") + name + QStringLiteral(" to WORKDIR2"));
        MoveFile(s, f.workdir1 + QStringLiteral("/") + name, f.workdir2 + QStringLiteral("/") + name);
    }
}

// An archive's contents go from workdir1 to workdir2 under a record naming
// the archive: a session killed while moving them finishes the move; one
// killed while unpacking finds no record, clears workdir1 and unpacks again.
void CollectArchive(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const Folders &f,
                    const QString &path, const QString &name)
{
    const QString journal = UnpackJournal(s);
    for (const QString &unpacked : Files(f.workdir1))
        SyncFile(f.workdir1 + QStringLiteral("/") + unpacked);
    SyncDirectory(f.workdir1);
    DurableFile record(journal);
    record.open();
    record.write(name.toUtf8());
    record.commit();
    CollectUnpacked(s, f);
    WriteLog(s, QStringLiteral("Creating backup of: ") + Native(path));
    BackupOrFail(s, extra, session, path, QStringLiteral("atm"), name);
    RemoveFile(s, path);
    QFile::remove(journal);
    SyncDirectory(s.AppDir);
}

void GatherForMailIn(StationCore &s, const ExtraSettings &extra, RunningSession &session, const Folders &f)
{
    UnpackArchives(s, extra, session, f, f.workdir1,
                   [&](const QString &path, const QString &name, const QStringList &) {
                       CollectArchive(s, extra, session, f, path, name);
                   });
    for (const QString &name : Files(f.atm)) {
        const QString path = f.atm + QStringLiteral("/") + name;
        WriteLog(s, QStringLiteral("Found non-ZIP file: ") + Native(path));
        WriteLog(s, QStringLiteral("Copy non-ZIP-attachment: ") + name + QStringLiteral(" to WORKDIR2"));
        BackupOrFail(s, extra, session, path, QStringLiteral("atm"), name);
        MoveFile(s, path, f.workdir2 + QStringLiteral("/") + name);
    }
}

// Only text in the BBS's own format goes into MAIL.IN; anything else that
// merely holds an "/EX" line (a binary, a stored archive) stays out.
bool AcceptedAsBbsText(StationCore &s, const QString &path, const QString &problem)
{
    if (!problem.isEmpty())
        WriteLog(s, QStringLiteral("Not BBS text, kept out of MAIL.IN: %1: %2").arg(Native(path), problem));
    return problem.isEmpty();
}

// A source of MAIL.IN up to this size is read once, whole, and judged and
// copied from memory; a larger one is read in chunks for each step.
constexpr qsizetype MostInMemory = 16 * 1024 * 1024;

// Reads the whole file into text, whose buffer is kept from one source to
// the next; false when it holds more than MostInMemory (the file is then
// at its start again).
bool ReadWhole(QFile &in, QByteArray &text)
{
    qsizetype got = 0;
    text.resize(std::max<qsizetype>(text.capacity(), 1024 * 1024));
    for (;;) {
        if (got == text.size()) {
            if (got > MostInMemory) {
                if (!in.seek(0))
                    ThrowFileError(QStringLiteral("Cannot read"), in);
                return false;
            }
            text.resize(std::min<qsizetype>(got * 2, MostInMemory + 1));
        }
        const qint64 read = in.read(text.data() + got, text.size() - got);
        if (read < 0)
            ThrowFileError(QStringLiteral("Cannot read"), in);
        if (read == 0)
            break;
        got += qsizetype(read);
    }
    text.resize(got);
    return true;
}

// Appends the file to MAIL.IN when it is BBS text; false when it is not.
bool AppendIfBbsText(StationCore &s, QFile &in, QByteArray &text, QFile &out)
{
    const QString path = in.fileName();
    const auto adding = [&s, &path] { WriteLog(s, QStringLiteral("Adding to MAIL.IN : ") + Native(path)); };
    if (ReadWhole(in, text)) {
        const QByteArrayView whole(text);
        if (!IsExportFile(s, path, whole) || !AcceptedAsBbsText(s, path, BbsTextProblem(whole)))
            return false;
        adding();
        CopyImportLines(whole, out);
        return true;
    }
    if (!IsExportFile(s, in) || !AcceptedAsBbsText(s, path, BbsTextProblem(in)))
        return false;
    adding();
    CopyImportLines(in, out);
    return true;
}

// Why the folder the attachments go to cannot take them ("" when it can):
// missing, not a folder, or not writable.
QString DestinationProblem(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return QStringLiteral("No destination directory is set for the import action");
    const QString path = QDir::current().absoluteFilePath(folder);
    if (!VolumeReady(path) || !QFileInfo(path).isDir())
        return QStringLiteral("The destination directory %1 does not exist").arg(Native(path));
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The destination directory %1 cannot be written: %2")
            .arg(Native(path), QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace

QString UnpackJournal(const StationCore &s)
{
    return s.inAppDir(QStringLiteral("unpack.journal"));
}

QString MailInJournal(const StationCore &s)
{
    return s.inAppDir(QStringLiteral("mailin.journal"));
}

void RecoverUnpacked(StationCore &s, const ExtraSettings &extra, const RunningSession &session)
{
    const Folders f(s);
    const QStringList left = Files(f.workdir1);
    QFile record(UnpackJournal(s));
    if (record.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(record.readAll());
        record.close();
        const QString path = f.atm + QStringLiteral("/") + name;
        WriteLog(s, QStringLiteral("Recovery: finishing the move of %1 unpacked from %2 into WORKDIR2")
                        .arg(left.size())
                        .arg(name));
        if (QFileInfo::exists(path) && !name.isEmpty())
            CollectArchive(s, extra, session, f, path, name);
        else {
            CollectUnpacked(s, f);
            QFile::remove(UnpackJournal(s));
        }
        return;
    }
    if (left.isEmpty())
        return;
    // Unpacking was cut off: the archive is still in atm and is unpacked again.
    WriteLog(s,
             QStringLiteral("Recovery: removing %1 file(s) an interrupted unpack left in WORKDIR1").arg(left.size()));
    for (const QString &name : left)
        QFile::remove(f.workdir1 + QStringLiteral("/") + name);
    SyncDirectory(f.workdir1);
}

void AssembleMailIn(StationCore &s, const ExtraSettings &extra, const RunningSession &session)
{
    const Folders f(s);
    WriteLog(s, QStringLiteral("Creating MAIL.IN"));
    const QString mailIn = s.inAppDir(QStringLiteral("MAIL.IN"));
    // A MAIL.IN that an earlier session could not deliver is kept and goes
    // along; the export files leave workdir2 only once MAIL.IN holds them on
    // disk. Each is opened and read once: judged, then copied from memory.
    AppendAndConsume(s, mailIn, MailInJournal(s), [&](QFile &out) {
        QStringList carried;
        QByteArray text;
        for (const QString &name : Files(f.workdir2)) {
            const QString path = f.workdir2 + QStringLiteral("/") + name;
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                ThrowFileError(QStringLiteral("Cannot read"), in);
            if (AppendIfBbsText(s, in, text, out)) {
                carried.append(path);
                continue;
            }
            in.close();
            WriteLog(s, QStringLiteral("Found non-FBB file: ") + Native(path));
            BackupOrFail(s, extra, session, path, QStringLiteral("nonFBB"), name);
            RecycleFile(s, false, path);
        }
        return carried;
    });
}

namespace {

void BuildAndDeliverMailIn(StationCore &s, const InboundSettings &settings, RunningSession &session)
{
    AssembleMailIn(s, settings.extra, session);
    const QString mailIn = s.inAppDir(QStringLiteral("MAIL.IN"));
    SysopReport(s, settings.report);
    if (QFileInfo(mailIn).size() == 0) {
        s.view.addMemoLine(QStringLiteral("Deleting MAIL.IN file (FileSize=0)"));
        RecycleFile(s, false, mailIn);
        return;
    }
    WriteLog(s, QStringLiteral("Copy MAIL.IN to MAIL.IN-DIR"));
    if (!DeliverMailIn(s, settings.main, settings.extra, mailIn)) {
        // It goes with the next session.
        session.noteFailure(FailureKind::Temporary, QStringLiteral("MAIL.IN still waits for the BBS"));
        return;
    }
    FinishDelivered(s, settings.extra, session);
}

} // namespace

QString RenameDuplicate(StationCore &s, const QString &name)
{
    const Folders f(s);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1, 3) : name.left(3);
    QString candidate;
    for (int n = 1;; ++n) {
        candidate = ShortBaseName(name) + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) + QStringLiteral(".") +
                    extension;
        if (!FileReadable(f.workdir2 + QStringLiteral("/") + candidate))
            break;
    }
    WriteLog(s, QStringLiteral("Renaming file: ") + Native(f.workdir1 + QStringLiteral("/") + name) +
                    QStringLiteral(" to: ") + Native(f.workdir2 + QStringLiteral("/") + candidate));
    MoveFile(s, f.workdir1 + QStringLiteral("/") + name, f.workdir2 + QStringLiteral("/") + candidate);
    return candidate;
}

void ProcessAttachments(StationCore &s, const InboundSettings &settings, RunningSession &session)
{
    const ImportSettings &import = settings.import;
    if (import.ImportAction != ImportActionChoice::Move && import.ImportAction != ImportActionChoice::Unzip &&
        import.ImportAction != ImportActionChoice::MailIn)
        return;
    const Folders f(s);
    // Actions 0 and 1 write into ImportDir; action 2 writes only into MailInDir.
    const QString destination =
        import.ImportAction == ImportActionChoice::MailIn ? settings.main.MailInDir : import.ImportDir;
    const QString problem = DestinationProblem(destination);
    const bool ready = problem.isEmpty();
    // A station that never chose a folder (no import.cfg) and has nothing to
    // move there has nothing to report.
    const bool unset =
        destination.trimmed().isEmpty() && import.ImportAction != ImportActionChoice::MailIn && Files(f.atm).isEmpty();
    if (!ready && !unset) {
        // What waits in atm stays for the next session; the sysop must make the folder ready.
        WriteLog(s, QStringLiteral("ERROR: DESTINATION DIR NOT ACCESSIBLE!"));
        WriteLog(s, problem);
        session.noteFailure(FailureKind::Local, problem);
    } else if (FileReadable(f.atm + QStringLiteral("/temp.mme"))) {
        RecycleFile(s, false, f.atm + QStringLiteral("/temp.mme"));
    }
    switch (import.ImportAction) {
    case ImportActionChoice::Move:
        if (ready)
            MoveAttachments(s, import, settings.extra, session, f);
        SysopReport(s, settings.report);
        break;
    case ImportActionChoice::Unzip:
        if (ready)
            UnzipToImportDir(s, import, settings.extra, session, f);
        break;
    case ImportActionChoice::MailIn:
        if (ready)
            GatherForMailIn(s, settings.extra, session, f);
        BuildAndDeliverMailIn(s, settings, session);
        break;
    default: // no action: returned above
        break;
    }
}

} // namespace zorvik
