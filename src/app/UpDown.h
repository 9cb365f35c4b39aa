#pragma once

#include <QWidget>

class QFocusEvent;
class QKeyEvent;
class QPaintEvent;
class QToolButton;
class QWheelEvent;

namespace zorvik {

// A pair of arrow buttons holding a position between a minimum and a maximum,
// without wrapping; the number itself is shown by a label beside it. Screen
// readers meet it as a spin box with the position as its value.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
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
    // The arrows themselves take no focus: a frame shows that the pair has it.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace zorvik
