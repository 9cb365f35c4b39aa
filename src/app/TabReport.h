#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorvik {

class Station;

// "REPORT": the sysop, the BBS and what the sysop is sent after a session.
class TabReport : public Tab {
    Q_OBJECT
public:
    TabReport(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;
    void settingsRead() override;

    // Showing the tab: the sysop's name and the two callsigns into the fields.
    void showFields();
    // The report options into the check list.
    void showOptions();
    void ButtonSaveReportClick();

    QLineEdit *EditSname;
    QLineEdit *EditSCall;
    QLineEdit *EditSBBS;
    QListWidget *CheckListBox1;
    QPushButton *ButtonSaveReport;

private:
    Station &station_;
    Qt::CheckState pressedState_ = Qt::Unchecked;
};

} // namespace zorvik
