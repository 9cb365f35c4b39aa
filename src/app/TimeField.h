#pragma once

#include <QLineEdit>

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

private:
    void holdOneDigitHour();
};

} // namespace zorvik
