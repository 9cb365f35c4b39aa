#pragma once

#include "config/AutoDialSave.h"
#include "config/Station.h"
#include "core/QuietView.h"

#include <QString>
#include <QTemporaryDir>
#include <QStringList>

#include <initializer_list>

namespace zorvik::test {

// Writes a station's settings files through the program's own writers, so a
// test names the values it needs and each file has exactly the lines the
// program writes. The values pass through a station of the builder's own,
// with the same secret store (the password is protected as the Settings tab
// protects it), in a directory of its own (what the writers log stays out of
// the station's log); each file is then put into the station directory. The
// station under test is not changed: it reads the files when the test, or
// the program, reads them.
class SettingsFiles {
public:
    explicit SettingsFiles(const StationCore &station);
    // For a station directory the real program runs in (no password kept).
    explicit SettingsFiles(const QString &stationDir);

    // zorvik.cfg, all ten lines.
    const SettingsFiles &main(const MainSettings &settings) const;
    // export.cfg: these rows first (flags as "1"/"0"), the others empty.
    const SettingsFiles &exports(std::initializer_list<ExportRow> rows) const;
    const SettingsFiles &exports(const ExportSettings &table) const;
    const SettingsFiles &import(const ImportSettings &settings) const;
    const SettingsFiles &extra(const ExtraSettings &settings) const;
    const SettingsFiles &report(const ReportSettings &settings) const;
    // autodial.cfg as the AutoDIAL tab saves it.
    const SettingsFiles &autoDial(const AutoDialTabValues &values) const;

private:
    // Moves the file the writer just wrote into the station directory.
    void place(const QString &name) const;

    QString stationDir_;
    QTemporaryDir written_;
    QuietView view_;
    mutable Station scratch_;
};

// The AutoDIAL tab's values for dialling up at these times ("08:00"), the
// other slots empty and unchecked.
AutoDialTabValues DialUpAt(const QStringList &times, const QString &entry = QStringLiteral("ZORVIK"));
// A permanent link with fixed times.
AutoDialTabValues PermanentAt(const QStringList &times);
// A permanent link with a session every interval (or none chosen).
AutoDialTabValues PermanentEvery(DialTime timeChoice);

// zorvik.cfg of a station whose servers are on this machine (port 1: nothing
// listens there), logging on as the user (the name, a@b.c), with the BBS
// directories exp/ and in/ of the station directory. The user is the name
// the station greets the SMTP server with (EHLO).
MainSettings LocalServers(const QString &stationDir, quint16 smtpPort = 1, quint16 popPort = 1,
                          const QString &user = QStringLiteral("u"), const QString &name = QStringLiteral("n"));

// zorvik.cfg naming these SMTP and POP3 servers on ports 25 and 110, its
// other lines empty.
MainSettings ServersAt(const QString &smtpHost, const QString &popHost);

// An export row that is on (or off), single or multipart.
ExportRow Row(const QString &file, const QString &to, bool multipart = false, bool active = true);

} // namespace zorvik::test
