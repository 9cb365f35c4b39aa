#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QSpinBox;

namespace zorvik {

class UpDown;

// "EXTRA": backups, multipart size, configuration backup, connect log, tray start.
class TabExtra : public QWidget {
    Q_OBJECT
public:
    explicit TabExtra(QWidget *parent = nullptr);

    UpDown *UpDown1;
    QLabel *StaticText1;
    QSpinBox *SpinEdit1;
    QLabel *Label44;
    QPushButton *Button7;
    QPushButton *ButtonBackup;
    QPushButton *ButtonRestore;
    QPushButton *Button8;
    QPushButton *ButtonTray;
};

} // namespace zorvik
