#pragma once

#include "support/SettingsFiles.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

namespace zorvik::test {

inline void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A station folder for runs of the real program: its mail servers refuse at
// once (port 1), so a session runs all its steps in a moment without a
// network; backups are kept for a day.
struct ProgramStation {
    QTemporaryDir dir;
    ProgramStation()
    {
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        ExtraSettings extra;
        extra.BackupDays = 1;
        SettingsFiles(dir.path()).main(LocalServers(dir.path())).extra(extra);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Writes settings files through the program's writers.
    SettingsFiles files() const { return SettingsFiles(dir.path()); }
};

// Runs the real program in a station directory, as cron would: no display.
// extraEnvironment: NAME=VALUE pairs added for this run.
struct ProgramRun {
    int exitCode = -1;
    QByteArray err;
    QByteArray out;
};

inline ProgramRun RunZorvik(const QString &station, const QStringList &arguments,
                            const QStringList &extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment env = WindowlessEnvironment();
    for (const QString &pair : extraEnvironment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station);
    process.start(QStringLiteral(ZORVIK_BINARY), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError(),
            process.readAllStandardOutput()};
}

// What the dynamic loader loaded in the runs of the program given its
// environment (LD_DEBUG=files, one trace file per process). A QApplication
// cannot exist without a Qt platform plugin (.../plugins/platforms/), so a run
// whose trace names none made no QApplication and no widget.
struct LoaderTrace {
    QTemporaryDir dir;
    QStringList environment() const
    {
        return {QStringLiteral("LD_DEBUG=files"),
                QStringLiteral("LD_DEBUG_OUTPUT=") + dir.filePath(QStringLiteral("ld"))};
    }
    QByteArray text() const
    {
        QByteArray all;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

} // namespace zorvik::test
