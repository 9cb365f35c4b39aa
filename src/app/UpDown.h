#pragma once

#include <QWidget>

class QKeyEvent;
class QToolButton;
class QWheelEvent;

namespace zorvik {

// A pair of arrow buttons holding a position between a minimum and a maximum,
// without wrapping; the number itself is shown by a label beside it.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int position() const { return position_; }
    // The position kept as a 16-bit signed number, clamped to the range.
    void setPosition(int position);

    void stepUp();
    void stepDown();

Q_SIGNALS:
    void clicked();

protected:
    // Up and Down (and Page Up / Page Down) step like the arrow buttons.
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace zorvik
