#pragma once

// What the tests that run whole stations over the real mail stack share: the
// BBS's sample export files, and a station directory set up through the
// writers the tabs use.

#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "support/MailStack.h"
#include "support/SettingsFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace zorvik::test {

// A sample export file the real BBS wrote (tests/fixtures/bbs).
inline QByteArray BbsFixture(const char *name)
{
    QFile file(QStringLiteral(ZORVIK_SOURCE_DIR "/tests/fixtures/bbs/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The station "Station NAME" in root, mailbox user USER (password USER-pw,
// address USER@localhost) on the stack: the BBS's folders root/exp and
// root/in, MAIL.IN built from ZORVIK mail, backups kept 3 days, the sysop
// report on, its own scheduler off.
inline void SetUpStackStation(Station &s, const QString &root, const QString &name, const QString &user,
                              const MailStack &stack)
{
    for (const char *dir : {"", "/exp", "/in"})
        QDir().mkpath(root + QLatin1String(dir));
    s.AppDir = root;
    s.SmtpHost = s.PopHost = QStringLiteral("127.0.0.1");
    s.SmtpPort = QString::number(stack.smtpPort);
    s.PopPort = QString::number(stack.popPort);
    s.UserId = user;
    s.Password = user + QStringLiteral("-pw");
    s.UserName = QStringLiteral("Station ") + name;
    s.EmailAddress = user + QStringLiteral("@localhost");
    s.ExportDir = root + QStringLiteral("/exp");
    s.MailInDir = root + QStringLiteral("/in");
    SaveMainSettings(s, s);
    SaveImportSettings(s, s, DownloadChoice::ZorvikMail, ImportActionChoice::MailIn, QString());
    SaveExtraSettings(s, 3, 25, MaxMessageMBDefault, 0);
    s.SysopName = QStringLiteral("Sysop");
    s.SysopCall = QStringLiteral("ZX1ABC");
    s.BbsCall = QStringLiteral("ZX3BBS");
    s.ReportOptions[ReportOption::SendSessionLog] = true;
    SaveReportSettings(s, s);
    AutoDialTabValues autoDial = PermanentAt({});
    autoDial.useAutoDial = AutoDialUse::No;
    autoDial.dialEntry.clear();
    SettingsFiles(s).autoDial(autoDial);
}

// A file of a station directory, written whole or read ("" when missing).
inline void WriteStationFile(const QString &root, const QString &relative, const QByteArray &bytes)
{
    QFile file(root + QStringLiteral("/") + relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline QByteArray ReadStationFile(const QString &root, const QString &relative)
{
    QFile file(root + QStringLiteral("/") + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace zorvik::test
