#pragma once

#include "config/Station.h"
#include "core/RunningSession.h"
#include "platform/SecretStore.h"
#include "support/FakeClock.h"
#include "support/FakeShell.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace zorvik::test {

// The SMTP server a sending station sends through, its login there, and the
// sender its mail names.
struct SmtpSender {
    QString host;
    QString port;
    QString userId;
    QString password;
    QString userName;
    QString email;
};

// A station in a fresh temporary AppDir (the current directory) with a
// recording view, a fake clock and a fake shell whose trash is a folder.
class TestStation {
    QTemporaryDir keyDir_; // first: the secret store needs it

public:
    TestStation();
    ~TestStation();

    RecordingView view;
    FakeClock clock;
    FakeShell shell;
    SodiumSecretStore secrets{keyDir_.filePath(QStringLiteral("secret.key"))};
    Station station{view, clock, shell, secrets};
    // The record of the session the stages under test run in.
    RunningSession session;

    QString path(const QString &name) const { return station.inAppDir(name); }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;
    bool exists(const QString &name) const;
    // The message of each entry in zorvik.log (an entry is a time line and a message line).
    QStringList logMessages() const;
    // The folders the send stages work in: exp (the export directory) and
    // mpart, and this session's backup folder, with backups kept a day.
    void makeSendFolders();
    // Makes the send folders and sends through the sender's server as the sender.
    void sendAs(const SmtpSender &sender);

private:
    QTemporaryDir dir_;
    QTemporaryDir trash_;
    QString previousDir_;
};

} // namespace zorvik::test
