#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class HistoryStrip;

// "Status": the log memo, the history of the last sessions and the product box.
class TabStatus : public QWidget {
    Q_OBJECT
public:
    explicit TabStatus(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    HistoryStrip *History;
    QPushButton *Button3;
    QPushButton *Button4;
};

} // namespace zorvik
