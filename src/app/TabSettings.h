#pragma once

#include "app/Widgets.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Station;

// "Settings": the ten main settings.
class TabSettings : public QWidget {
    Q_OBJECT
public:
    TabSettings(Station &station, const Guard &guard, QWidget *parent = nullptr);

    // The station's main settings into the fields.
    void showSettings();
    // Saves zorvik.cfg; false (nothing saved, the field focused and the
    // status line saying why) when a port is not a number from 1 to 65535.
    bool ButtonSaveSettingsClick();
    // The first-run line above the fields: what is still to fill in (empty: hidden).
    void showFirstRunNote(const QString &missing);

    QLineEdit *Edit1;  // SMTP host
    QLineEdit *Edit2;  // SMTP port
    QLineEdit *Edit10; // POP host
    QLineEdit *Edit11; // POP port
    QLineEdit *Edit3;  // user id
    QLineEdit *Edit8;  // password
    QLineEdit *Edit4;  // user name
    QLineEdit *Edit5;  // e-mail address
    QLineEdit *Edit6;  // export directory
    QLineEdit *Edit7;  // MAIL.IN directory
    QPushButton *ButtonSaveSettings;
    QPushButton *ButtonInclude;
    QLabel *LabelFirstRun;

private:
    Station &station_;
};

// What a station still needs before a session can run, in words for the
// first-run line ("the SMTP server, the FBB directories"); empty when complete.
QString MissingSettings(const Station &station);

} // namespace zorvik
