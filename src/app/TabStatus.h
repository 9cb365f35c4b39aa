#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace zorvik {

// "Status": the log memo and the product box.
class TabStatus : public QWidget {
    Q_OBJECT
public:
    explicit TabStatus(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    QPushButton *Button3;
    QPushButton *Button4;
};

} // namespace zorvik
