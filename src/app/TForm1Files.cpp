// Commands that open files, folders and the manual, with a way that works
// where the desktop has no application for them.
#include "app/TForm1.h"

#include "app/CommandLine.h"
#include "app/Commands.h"
#include "app/FileViewer.h"
#include "app/TabExtra.h"

#include <QDir>
#include <QPushButton>

namespace zorvik {

// Tries the desktop first and falls back to the program's own viewer only when OpenStationFile
// returns false. The name is relative to the station's directory, as inAppDir builds the full path
// from it.
void TForm1::openLog(const QString &name)
{
    if (OpenStationFile(station_, name))
        return;
    // No application for text files: the log is shown here, read-only.
    const QString path = station_.inAppDir(name);
    // Made on the heap because show() returns at once and the viewer must outlive this call. No
    // member keeps it, so each further fallback makes another one.
    auto *viewer = new FileViewer(path, this);
    viewer->show();
}

void TForm1::openOrNamePath(const QString &path, const QString &what)
{
    if (station_.shell.openWithDefaultApp(path))
        return;
    // Both values go into one arg() call, so a percent sign followed by a digit in the path is not
    // taken for a placeholder. The second parameter lands in mid-sentence and has to read that
    // way, as "the backup folder" does.
    showMessage(
        MessageKind::Information,
        tr("No application on this desktop opens %1. It is here:\n%2").arg(what, QDir::toNativeSeparators(path)));
}

void TForm1::ButtonNewDialupClick()
{
    if (!station_.dialUp->newEntryDialog())
        showMessage(MessageKind::Information,
                    tr("Create the dial-up connection in your desktop's network settings (NetworkManager: "
                       "nm-connection-editor or nmcli), then open this tab again to choose it."));
}

void TForm1::ButtonLogClick()
{
    openLog(QStringLiteral("zorvik.log"));
}

void TForm1::ButtonIncludeClick()
{
    // Unlike a log, this file is meant to be edited, so the read-only viewer is no substitute and
    // the message names the path instead.
    if (!OpenStationFile(station_, QStringLiteral("include.txt"), true))
        showMessage(MessageKind::Information,
                    tr("No text editor opened include.txt. Edit it with any text editor; it is here:\n%1")
                        .arg(QDir::toNativeSeparators(station_.inAppDir(QStringLiteral("include.txt")))));
}

void TForm1::Button5Click()
{
    openOrNamePath(station_.inAppDir(QStringLiteral("backup")), tr("the backup folder"));
}

void TForm1::Manual1Click()
{
    const QString path = InstallManual();
    if (path.isEmpty()) {
        // The path is empty in this branch, so the place to name comes from ManualPath().
        showMessage(MessageKind::Warning,
                    tr("The manual could not be written to %1.").arg(QDir::toNativeSeparators(ManualPath())));
        return;
    }
    if (station_.shell.openWithDefaultApp(path))
        return;
    // No browser on this desktop: the manual is read here.
    auto *viewer = new ManualViewer(path, this);
    viewer->show();
}

void TForm1::Help1Click()
{
    Manual1Click();
}

// "Internet Site": the manual stands for the product's page.
void TForm1::Button3Click()
{
    Manual1Click();
}

void TForm1::Button4Click()
{
    // The mailto link carries a subject but no recipient, which leaves the address for the user to
    // fill in.
    if (!station_.shell.openWithDefaultApp(QStringLiteral("mailto:?subject=ZORVIK")))
        showMessage(MessageKind::Information, tr("No e-mail program opened on this desktop."));
}

void TForm1::About1Click()
{
    showMessage(MessageKind::Information,
                QStringLiteral("%1 - FBB <> Email Forward Build #297\n\n"
                               "Carries an FBB BBS's forward traffic by e-mail.\n"
                               "Station: %2\n"
                               "Built with Qt %3, libzip, GMime and libsodium.")
                    .arg(VersionText(), QDir::toNativeSeparators(station_.AppDir), QString::fromLatin1(qVersion())));
}

// The text is a plain literal without tr(), as in About1Click, so translations leave it unchanged.
void TForm1::Credits1Click()
{
    showMessage(
        MessageKind::Information,
        QStringLiteral("BETA-CREW:\n\nthe sysops who test ZORVIK on their stations and report what they find."));
}

} // namespace zorvik
