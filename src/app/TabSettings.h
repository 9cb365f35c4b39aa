#pragma once

#include "app/Widgets.h"

#include <QWidget>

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
    void ButtonSaveSettingsClick();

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

private:
    Station &station_;
};

} // namespace zorvik
