/*
 * Steps a bounded integer from arrow buttons, keys, the wheel or a screen reader. Each of these
 * goes through setPosition(), which clamps the number and reports a real change to accessibility,
 * and then emits clicked(). The signal therefore also comes when the position already stood at its
 * limit. setRange() and setPosition() emit no signal themselves.
 */
#include "app/UpDown.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace zorvik {

namespace {

constexpr int FocusMargin = 2;

class UpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit UpDownAccessible(UpDown *upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    UpDown *upDown() const { return static_cast<UpDown *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast has to be made before the pointer becomes void *: the value interface is the
        // second base class, so its address differs from that of this object.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(upDown()->position());
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return upDown()->position(); }
    void setCurrentValue(const QVariant &value) override
    {
        // A value set by a screen reader is announced with clicked() like a user's step, so
        // listeners react the same way.
        upDown()->setPosition(value.toInt());
        Q_EMIT upDown()->clicked();
    }
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *UpDownFactory(const QString &className, QObject *object)
{
    // Qt asks the installed factories by class name, trying base classes as well; null leaves the
    // object to the others. Qt takes ownership of the returned interface.
    if (className == QLatin1String(UpDown::staticMetaObject.className()) && object)
        return new UpDownAccessible(static_cast<UpDown *>(object));
    return nullptr;
}

} // namespace

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    // The static initialiser runs once per process, so the factory is installed a single time
    // however many of these widgets are created.
    static const bool accessible = [] {
        QAccessible::installFactory(UpDownFactory);
        return true;
    }();
    (void)accessible;
    auto *layout = new QVBoxLayout(this);
    // Room around the arrows for the focus frame.
    layout->setContentsMargins(FocusMargin, FocusMargin, FocusMargin, FocusMargin);
    layout->setSpacing(0);
    auto *up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setAccessibleName(tr("Up"));
    // Holding the arrow down repeats clicked(), and each repeat is one step.
    up->setAutoRepeat(true);
    auto *down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setAccessibleName(tr("Down"));
    down->setAutoRepeat(true);
    for (QToolButton *button : {up, down}) {
        // Keyboard focus stays on the pair itself, where keyPressEvent() receives the keys.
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
    // Clamps the held position again: 50 becomes 20 when the range shrinks to 0 to 20. The minimum
    // must not exceed the maximum, or std::clamp is undefined.
    setPosition(position_);
}

void UpDown::setPosition(int position)
{
    const int before = position_;
    // The 16-bit conversion comes before the clamp: 40000 turns into -25536 and ends at the
    // minimum, not the maximum.
    position_ = std::clamp(static_cast<int>(static_cast<std::int16_t>(position)), minimum_, maximum_);
    if (position_ != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, position_);
        QAccessible::updateAccessibility(&event);
    }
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
    case Qt::Key_PageUp: stepUp(); break;
    case Qt::Key_Down:
    case Qt::Key_PageDown: stepDown(); break;
    // The base class ignores the key, so the parent widget gets a chance to handle it.
    default: QWidget::keyPressEvent(event);
    }
}

void UpDown::wheelEvent(QWheelEvent *event)
{
    // One event is one step, however large its delta; purely sideways scrolling steps nothing.
    // Accepting the event keeps a surrounding scroll area from moving too.
    if (event->angleDelta().y() > 0)
        stepUp();
    else if (event->angleDelta().y() < 0)
        stepDown();
    event->accept();
}

void UpDown::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(FocusMargin);
    painter.setPen(pen);
    // The pen is two pixels wide and centred on its line, so an inset of one fills exactly the
    // margin the layout leaves around the arrows.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void UpDown::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void UpDown::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void UpDown::stepDown()
{
    setPosition(position_ - 1);
    Q_EMIT clicked();
}

} // namespace zorvik
