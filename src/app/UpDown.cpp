#include "app/UpDown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace zorvik {

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setAccessibleName(tr("Up"));
    up->setAutoRepeat(true);
    auto *down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setAccessibleName(tr("Down"));
    down->setAutoRepeat(true);
    for (QToolButton *button : {up, down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        layout->addWidget(button);
    }
    connect(up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down, &QToolButton::clicked, this, &UpDown::stepDown);
    setFocusPolicy(Qt::StrongFocus);
}

void UpDown::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    setPosition(position_);
}

void UpDown::setPosition(int position)
{
    position_ = std::clamp(static_cast<int>(static_cast<std::int16_t>(position)), minimum_, maximum_);
}

void UpDown::stepUp()
{
    setPosition(position_ + 1);
    Q_EMIT clicked();
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        stepUp();
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        stepDown();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() > 0)
        stepUp();
    else if (event->angleDelta().y() < 0)
        stepDown();
    event->accept();
}

void UpDown::stepDown()
{
    setPosition(position_ - 1);
    Q_EMIT clicked();
}

} // namespace zorvik
