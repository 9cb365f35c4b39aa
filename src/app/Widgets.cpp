/*
 * Small widget helpers for the window: a label that shortens its own painting, a drop-down list
 * read and set by position, and signal hookups for buttons and upper-case fields. Each hookup uses
 * the widget as its own context object, so it ends when that widget is destroyed.
 */
#include "app/Widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

namespace zorvik {

QSize ElidingLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    painter.drawText(room, int(alignment()) | Qt::TextSingleLine, shown);
}

QComboBox *MakeChoiceList(QWidget *parent, const char *name, const QString &prompt, const QStringList &items)
{
    // Only the entries can be chosen: typed text would be saved as "none".
    auto *combo = Make<QComboBox>(parent, name);
    combo->setEditable(false);
    combo->addItems(items);
    combo->setPlaceholderText(prompt);
    // QComboBox selects the first entry by itself when an empty list is filled, so the choice is
    // cleared after addItems; otherwise the prompt would not show.
    combo->setCurrentIndex(-1);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

int ChosenPosition(const QComboBox *combo)
{
    return combo->currentIndex();
}

void SetChosenPosition(QComboBox *combo, int position)
{
    // With three entries, 0 to 2 select; 3 or -7 both become -1.
    combo->setCurrentIndex(position >= 0 && position < combo->count() ? position : -1);
}

void OnClick(QAbstractButton *button, const Guard &guard, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [guard, handler = std::move(handler)] { guard(handler); });
}

void ForceUpperCase(QLineEdit *edit)
{
    // textEdited fires for the user's edits but not for setText, so the correction below does not
    // trigger itself again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            // setText moves the cursor to the end; restoring it lets the user go on typing in the
            // middle.
            const int cursor = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(cursor);
        }
    });
}

} // namespace zorvik
