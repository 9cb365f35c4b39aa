#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace zorvik {

class Station;
class UpDown;

// "EXTRA": backups, multipart size, maximum message size and free-space
// reserve, configuration backup, connect log, tray start.
class TabExtra : public Tab {
    Q_OBJECT
public:
    TabExtra(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;
    void settingsRead() override;

    // Showing the tab: the backup days of the station and the size estimate.
    void showTab();
    // After reading extra.cfg: its values into their fields.
    void showSettings();
    void UpDown1Click();
    void SpinEdit1Change();
    void Button7Click();
    void ButtonBackupClick();
    void ButtonRestoreClick();
    void ButtonTrayClick();
    void Button8Click();

    // The tray option's caption for the flag.
    void showTrayFlag(bool startInTray);

    // The folder a configuration backup goes to or comes from (empty when
    // cancelled); the home folder is offered first. Tests put their own chooser here.
    std::function<QString(bool forRestore)> chooseBackupFolder;
    // Opens a log of the station directory; the window shows it itself where
    // no application does.
    std::function<void(const QString &name)> openLog;
    // After a restore: the window reads every settings file again.
    std::function<void()> restored;

    UpDown *UpDown1;
    QLabel *StaticText1;
    QSpinBox *SpinEdit1;
    QLabel *Label44;
    QSpinBox *SpinMaxMessage; // maximum message size, MB (0: none)
    QSpinBox *SpinReserve;    // free-space reserve, MB (0: none)
    QPushButton *Button7;
    QPushButton *ButtonBackup;
    QPushButton *ButtonRestore;
    QPushButton *Button8;
    QPushButton *ButtonTray;

private:
    Station &station_;
};

} // namespace zorvik
