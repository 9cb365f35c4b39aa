#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorvik {

// "REPORT": the sysop, the BBS and what the sysop is sent after a session.
class TabReport : public QWidget {
    Q_OBJECT
public:
    explicit TabReport(QWidget *parent = nullptr);

    QLineEdit *EditSname;
    QLineEdit *EditSCall;
    QLineEdit *EditSBBS;
    QListWidget *CheckListBox1;
    QPushButton *ButtonSaveReport;
};

} // namespace zorvik
