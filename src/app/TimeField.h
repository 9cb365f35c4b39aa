#pragma once

#include <QLineEdit>

class QKeyEvent;
class QMouseEvent;

namespace zorvik {

// A time of day typed as hh:mm: five characters, a blank in every position
// not typed ("  :  " when empty); a one-digit hour is held with a leading
// blank (" 6:30").
class TimeField : public QLineEdit {
    Q_OBJECT
public:
    explicit TimeField(QWidget *parent = nullptr);

    // The five characters as the settings file stores them.
    QString timeText() const;
    void setTimeText(const QString &text);

protected:
    // Typing fills the positions as on a printed form: a digit takes the
    // place of what stands at the cursor, Backspace blanks the one before it,
    // the colon is stepped over. A click into an empty field starts at the hour.
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void holdOneDigitHour();
    bool blank() const;
};

} // namespace zorvik
