#pragma once

#include "app/Widgets.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Station;

// "IMPORT": which mail is fetched and what is done with the attachments.
class TabImport : public QWidget {
    Q_OBJECT
public:
    TabImport(Station &station, const Guard &guard, QWidget *parent = nullptr);

    // Showing the tab: the file is read again and the directory shown when the action needs one.
    void showTab();
    // The station's import settings into the lists and the field.
    void showSettings();
    void Button2Click();
    void ComboDOChange();

    QComboBox *ComboDownload;
    QComboBox *ComboDO;
    QLabel *Label24;
    QLineEdit *MaskEdit1;
    QPushButton *Button2;

private:
    void showDirectory(bool visible);

    Station &station_;
};

} // namespace zorvik
