#pragma once

#include "app/Tab.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class HistoryStrip;

// "Status": the log memo, the history of the last sessions and the product box.
class TabStatus : public Tab {
    Q_OBJECT
public:
    explicit TabStatus(QWidget *parent = nullptr);

    // One line under the caption: what waits and how the last session ended.
    QLabel *Summary;
    // Push: on or off, its watches connected or lost since when, their last
    // push sessions.
    QLabel *Push;
    // What the sysop must do: a setting left undone, or what to do about the
    // last session's failure. Hidden when there is nothing.
    QLabel *Notice;
    void showNotice(const QString &text);
    QPlainTextEdit *Memo1;
    HistoryStrip *History;
    QPushButton *Button3;
    QPushButton *Button4;

    // True while the memo shows its newest line.
    bool following() const { return following_; }

private:
    bool following_ = true;
    bool keepingEnd_ = false;
};

} // namespace zorvik
