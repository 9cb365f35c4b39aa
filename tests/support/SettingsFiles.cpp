/*
 * Produces a station's configuration files for tests. Each builder method hands its values and
 * scratch_, a private station, to the program's writer for that file, and place() then moves the
 * result from scratch_'s directory into stationDir_. The methods return the builder, so calls can
 * be chained, and what main(), exports() and report() put into scratch_ stays there for later
 * calls. The free functions at the end build values to pass in and touch no files.
 */
#include "support/SettingsFiles.h"

#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"

#include <gtest/gtest.h>

#include <QFile>

namespace zorvik::test {

// view_ is declared before scratch_, so it is already built when scratch_ takes it. Keep that
// order in the class.
SettingsFiles::SettingsFiles(const StationCore &station)
    : stationDir_(station.AppDir), scratch_(view_, station.clock, station.shell, station.secrets)
{
    scratch_.AppDir = written_.path();
}

SettingsFiles::SettingsFiles(const QString &stationDir) : stationDir_(stationDir), scratch_(view_)
{
    scratch_.AppDir = written_.path();
}

void SettingsFiles::place(const QString &name) const
{
    const QString target = stationDir_ + QStringLiteral("/") + name;
    // QFile::rename does not overwrite, so an earlier copy has to go first; otherwise placing the
    // same file twice in a test would fail.
    QFile::remove(target);
    if (!QFile::rename(scratch_.inAppDir(name), target))
        ADD_FAILURE() << "cannot put " << name.toStdString() << " into " << stationDir_.toStdString();
}

const SettingsFiles &SettingsFiles::main(const MainSettings &settings) const
{
    // Copies only the MainSettings part; the other parts of scratch_ keep their values.
    static_cast<MainSettings &>(scratch_) = settings;
    SaveMainSettings(scratch_, scratch_);
    place(QStringLiteral("zorvik.cfg"));
    return *this;
}

const SettingsFiles &SettingsFiles::exports(std::initializer_list<ExportRow> rows) const
{
    ExportSettings table;
    int r = 0;
    // Rows fill the table from index 0: with two given, rows 0 and 1 are set and the rest keep
    // their defaults.
    for (const ExportRow &row : rows)
        table.ExportTable[r++] = row;
    return exports(table);
}

const SettingsFiles &SettingsFiles::exports(const ExportSettings &table) const
{
    ExportGridTexts grid;
    scratch_.ExportTable = table.ExportTable;
    // The writer takes the file and destination texts as a grid besides the table in scratch_, so
    // both are filled from the same rows and cannot disagree.
    for (int r = 0; r < ExportRows; ++r)
        grid[r] = {table.ExportTable[r].ExportFile, table.ExportTable[r].ExportTo};
    WriteExportCfg(scratch_, scratch_, grid);
    place(QStringLiteral("export.cfg"));
    return *this;
}

const SettingsFiles &SettingsFiles::import(const ImportSettings &settings) const
{
    SaveImportSettings(scratch_, scratch_, settings);
    place(QStringLiteral("import.cfg"));
    return *this;
}

const SettingsFiles &SettingsFiles::extra(const ExtraSettings &settings) const
{
    // The tab shows an unset reserve as what it comes to, and saves that.
    SaveExtraSettings(scratch_, settings.BackupDays, settings.MultipartSizeKB, settings.MaxMessageMB,
                      settings.reserveMB());
    place(QStringLiteral("extra.cfg"));
    return *this;
}

const SettingsFiles &SettingsFiles::report(const ReportSettings &settings) const
{
    static_cast<ReportSettings &>(scratch_) = settings;
    SaveReportSettings(scratch_, scratch_);
    place(QStringLiteral("report.cfg"));
    return *this;
}

const SettingsFiles &SettingsFiles::autoDial(const AutoDialTabValues &values) const
{
    SaveAutoDialCfg(scratch_, scratch_, values);
    place(QStringLiteral("autodial.cfg"));
    return *this;
}

namespace {

AutoDialTabValues At(LinkType connectionType, DialTime time, const QStringList &times, const QString &entry)
{
    AutoDialTabValues values;
    values.useAutoDial = AutoDialUse::Yes;
    values.connectionType = connectionType;
    values.time = time;
    values.dialEntry = entry;
    // With the single time "08:00", slot 0 is checked and holds it, and the slots after it are
    // unchecked with blanks around the colon. Times beyond TimeSlotCount are dropped.
    for (int n = 0; n < TimeSlotCount; ++n) {
        values.checked[n] = n < times.size();
        values.times[n] = n < times.size() ? times[n] : QStringLiteral("  :  ");
    }
    return values;
}

} // namespace

AutoDialTabValues DialUpAt(const QStringList &times, const QString &entry)
{
    return At(LinkType::DialUp, DialTime::FixedTimes, times, entry);
}

AutoDialTabValues PermanentAt(const QStringList &times)
{
    return At(LinkType::Permanent, DialTime::FixedTimes, times, QStringLiteral("ZORVIK"));
}

AutoDialTabValues PermanentEvery(DialTime timeChoice)
{
    return At(LinkType::Permanent, timeChoice, {}, QStringLiteral("ZORVIK"));
}

MainSettings LocalServers(const QString &stationDir, quint16 smtpPort, quint16 popPort, const QString &user,
                          const QString &name)
{
    MainSettings main;
    main.SmtpHost = main.PopHost = QStringLiteral("127.0.0.1");
    main.SmtpPort = QString::number(smtpPort);
    main.PopPort = QString::number(popPort);
    main.UserId = user;
    main.UserName = name;
    main.EmailAddress = QStringLiteral("a@b.c");
    main.ExportDir = stationDir + QStringLiteral("/exp");
    main.MailInDir = stationDir + QStringLiteral("/in");
    return main;
}

MainSettings ServersAt(const QString &smtpHost, const QString &popHost)
{
    MainSettings main;
    main.SmtpHost = smtpHost;
    main.SmtpPort = QStringLiteral("25");
    main.PopHost = popHost;
    main.PopPort = QStringLiteral("110");
    return main;
}

ExportRow Row(const QString &file, const QString &to, bool multipart, bool active)
{
    // The row's order differs from the parameters': Row("a.txt", "b") gives {"1", "a.txt", "b",
    // "0"}, with the active flag first and the multipart flag last.
    return {active ? QStringLiteral("1") : QStringLiteral("0"), file, to,
            multipart ? QStringLiteral("1") : QStringLiteral("0")};
}

} // namespace zorvik::test
