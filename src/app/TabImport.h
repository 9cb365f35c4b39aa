#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Station;

// "IMPORT": which mail is fetched, by which protocol from which folder, what
// is done with the attachments, and whether traffic moves as it appears.
class TabImport : public Tab {
    Q_OBJECT
public:
    TabImport(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;
    void settingsRead() override;

    // Showing the tab: the file is read again and the directory shown when the action needs one.
    void showTab();
    // The station's import settings into the lists and the field.
    void showSettings();
    void Button2Click();
    void ComboDOChange();
    void ComboProtocolChange();

    QComboBox *ComboDownload;
    QComboBox *ComboDO;
    QLabel *Label24;
    QLineEdit *MaskEdit1;
    QPushButton *Button2;
    QComboBox *ComboProtocol;
    QLineEdit *EditFolder;
    QLineEdit *EditKeepFolder;
    QCheckBox *CheckPush;
    // What import.cfg leaves undone; hidden when nothing.
    QLabel *LabelNotChosen;
    void showNotChosen();

private:
    void showDirectory(bool visible);
    void showFolders(bool visible);
    // A dial-up station cannot keep anything open: push is not offered there.
    void offerPush();

    QLabel *LabelFolder;
    QLabel *LabelKeepFolder;

    Station &station_;
};

} // namespace zorvik
