#include "app/UpDown.h"

#include <QToolButton>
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

void UpDown::stepDown()
{
    setPosition(position_ - 1);
    Q_EMIT clicked();
}

} // namespace zorvik
