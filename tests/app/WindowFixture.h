#pragma once

#include "app/TForm1.h"
#include "config/ImportSettings.h"
#include "platform/SecretStore.h"
#include "support/FakeClock.h"
#include "support/FakeShell.h"
#include "support/QtPrinters.h"
#include "support/SettingsFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace zorvik::test {

// A main window in a fresh station directory (the current directory), with a
// fake clock, a fake shell and a key file of its own.
struct WindowFixture {
    QTemporaryDir dir;
    QTemporaryDir keys;
    QString previous = QDir::currentPath();
    FakeClock clock;
    FakeShell shell;
    SodiumSecretStore secrets{keys.filePath(QStringLiteral("secret.key"))};
    NoDialUp dialUp;
    std::unique_ptr<TForm1> form;

    explicit WindowFixture(const QStringList &arguments = {})
    {
        QDir::setCurrent(dir.path());
        // No system bus: the tests never see the machine's own connections.
        form = std::make_unique<TForm1>(arguments, clock, shell, secrets, &dialUp);
        // As start-up would; tests that run FormCreate get the same value.
        form->station().AppDir = dir.path();
    }
    ~WindowFixture()
    {
        // An exit tells every event loop started later to return at once,
        // until the application's own loop runs again: it runs for a moment.
        if (form->exitRequested()) {
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        form.reset();
        QDir::setCurrent(previous);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void showPage(Page page) { form->showPage(page); }
    // Writes settings files through the program's writers.
    SettingsFiles files() const { return SettingsFiles(form->station()); }

    // A station with one export file waiting, all mail fetched into MAIL.IN,
    // SMTP at the given loopback port and POP3 at port 1, where nothing
    // listens (port 1 for SMTP too: every session fails at once).
    void writeSendingStation(quint16 smtpPort = 1) const
    {
        QDir().mkpath(path(QStringLiteral("exp")));
        QDir().mkpath(path(QStringLiteral("in")));
        ImportSettings import;
        import.DownloadMode = DownloadChoice::AllMail;
        import.ImportAction = ImportActionChoice::MailIn;
        files()
            .main(LocalServers(dir.path(), smtpPort))
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))})
            .import(import);
        write(QStringLiteral("exp/gate.out"), "SP X @ Y < Z $1\r\nt\r\nbody\r\n/EX\r\n");
    }
    // The messages of zorvik.log, without their time lines.
    QStringList logMessages() const
    {
        const QStringList lines = QString::fromLatin1(read(QStringLiteral("zorvik.log"))).split(QStringLiteral("\r\n"));
        QStringList result;
        for (int i = 1; i < lines.size(); i += 2)
            result.append(lines.at(i));
        return result;
    }
};

// Answers the next message box with the given button, and tells its text.
// Polls, because events also run before the box is open (every log entry lets
// them run).
inline void AnswerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (text)
            *text = box->text();
        timer->stop();
        timer->deleteLater();
        box->button(button)->click();
    });
    timer->start(10);
}

// Answers every message box with the button while it lives, and keeps their texts.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button)
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, button] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->button(button)->click();
            }
        });
        timer_.start(5);
    }
    QStringList texts;

private:
    QTimer timer_;
};

} // namespace zorvik::test
