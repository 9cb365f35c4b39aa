// The tray icon and hiding the window: the window is never out of reach.
#include "app/TForm1.h"

#include "app/Startup.h"

#include "app/AppIcon.h"
#include "app/TabExtra.h"
#include "app/TabStatus.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>

namespace zorvik {

void TForm1::buildTray()
{
    WinTaskbar1 = new QSystemTrayIcon(AppIcon(), this);
    WinTaskbar1->setObjectName(QStringLiteral("WinTaskbar1"));
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    const auto item = [this](const QString &text, const char *name, std::function<void()> handler) {
        QAction *action = TrayMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { guarded(handler); });
        return action;
    };
    item(tr("Show"), "TrayShow", [this] {
        hiddenToTray_ = false;
        showNormal();
        raise();
        activateWindow();
    });
    item(tr("GO!"), "TrayGo", [this] { GOClick(); });
    QAction *stop = item(tr("Stop"), "TrayStop", [this] { ButtonStopClick(); });
    item(tr("Quit"), "TrayQuit", [this] {
        showNormal();
        ButtonExitClick();
    });
    connect(TrayMenu, &QMenu::aboutToShow, this, [this, stop] { stop->setEnabled(sessions_.busy()); });
    WinTaskbar1->setContextMenu(TrayMenu);
    connect(WinTaskbar1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            WinTaskbar1Click();
    });
    updateTrayToolTip();
}

void TForm1::updateTray()
{
    const bool available = trayAvailable();
    if (available && !WinTaskbar1->isVisible()) {
        // Also a tray that started after ZORVIK gets the icon.
        WinTaskbar1->show();
    } else if (!available && WinTaskbar1->isVisible()) {
        WinTaskbar1->hide();
    }
    if (startHiddenTicks_ > 0) {
        --startHiddenTicks_;
        if (available) {
            startHiddenTicks_ = 0;
            ButtonHideClick();
        }
    }
    // Without a tray the option can still be switched off, never on.
    tabExtra->ButtonTray->setEnabled(available || ReadTrayFlag(station_));
    tabExtra->ButtonTray->setToolTip(available ? tr("Run Zorvik as Tray Icon on startup.")
                                               : tr("No system tray on this desktop: ZORVIK starts as a window."));
    if (!available && hiddenToTray_) {
        // The tray went away with the window in it: bring the window back.
        hiddenToTray_ = false;
        showMinimized();
        StatusPanel[1]->setText(tr("The system tray went away: HIDE now minimises the window"));
    }
}

void TForm1::updateTrayToolTip()
{
    if (!WinTaskbar1)
        return;
    QString tip = QStringLiteral("ZORVIK");
    // The station's one-line summary, as the Status tab shows it; it names
    // the last session too.
    const QString summary = tabStatus && tabStatus->Summary ? tabStatus->Summary->text() : QString();
    if (!summary.isEmpty())
        tip += QStringLiteral("\n") + summary;
    else if (!lastResult_.isEmpty())
        tip += QStringLiteral("\nLast session: ") + lastResult_;
    if (sessions_.busy() && StatusPanel[1] && !StatusPanel[1]->text().isEmpty())
        tip += QStringLiteral("\nNow: ") + StatusPanel[1]->text();
    WinTaskbar1->setToolTip(tip);
}

void TForm1::hideAtStart()
{
    startHiddenTicks_ = 30;
    updateTray();
    if (startHiddenTicks_ > 0)
        StatusPanel[1]->setText(tr("No system tray (yet): ZORVIK stays a window"));
}

void TForm1::ButtonHideClick()
{
    // Without a tray there would be no way back to a hidden window.
    if (WinTaskbar1->isVisible() && trayAvailable()) {
        hiddenToTray_ = true;
        hide();
        return;
    }
    showMinimized();
    StatusPanel[1]->setText(tr("No system tray: HIDE minimises the window"));
}

void TForm1::WinTaskbar1Click()
{
    if (isVisible() && !isMinimized()) {
        ButtonHideClick();
    } else {
        hiddenToTray_ = false;
        showNormal();
        raise();
        activateWindow();
    }
    processEvents();
}

} // namespace zorvik
