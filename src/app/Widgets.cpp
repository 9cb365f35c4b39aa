#include "app/Widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

namespace zorvik {

QComboBox *MakeChoiceList(QWidget *parent, const char *name, const QString &prompt,
                          const QStringList &items)
{
    auto *combo = Make<QComboBox>(parent, name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setPlaceholderText(prompt);
    combo->setAccessibleName(prompt);
    // A long entry is shown from its start, not from its end.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { combo->lineEdit()->setCursorPosition(0); });
    return combo;
}

int ChosenPosition(const QComboBox *combo)
{
    return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void SetChosenPosition(QComboBox *combo, int position)
{
    if (position >= 0 && position < combo->count()) {
        combo->setCurrentIndex(position);
    } else {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    }
}

void OnClick(QAbstractButton *button, const Guard &guard, std::function<void()> handler)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [guard, handler = std::move(handler)] { guard(handler); });
}

void ForceUpperCase(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(cursor);
        }
    });
}

} // namespace zorvik
