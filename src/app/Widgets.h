#pragma once

#include "config/ListPosition.h"

#include <QLabel>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;

namespace zorvik {

// Runs a handler under the window's general error report.
using Guard = std::function<void(const std::function<void()> &)>;

// Creates a control under its designer name, so tests and desktop automation
// find it by that name.
template <class W, class... Args>
W *Make(QWidget *parent, const char *objectName, Args &&...args)
{
    auto *widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

// A field's label, joined to the field as its buddy for screen readers and
// keyboard users. A list is named after its label: its own text is only the
// entry it shows.
inline QLabel *LabelFor(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    if (buddy->inherits("QComboBox"))
        buddy->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed());
    return label;
}

inline void SetHint(QWidget *widget, const QString &hint)
{
    widget->setToolTip(hint);
    widget->setAccessibleDescription(hint);
}

// A one-line label that shortens its text with "…" where the room ends;
// the whole text stays its text (and its accessible name).
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A drop-down list of fixed entries, showing its prompt while no entry is chosen.
QComboBox *MakeChoiceList(QWidget *parent, const char *name, const QString &prompt, const QStringList &items);

// The entry the list shows: its position, or -1 when nothing is chosen.
int ChosenPosition(const QComboBox *combo);
// Chooses an entry by position; any other number leaves the list showing its prompt.
void SetChosenPosition(QComboBox *combo, int position);
// The same for a list whose entries are the values of Choice, in order (see config/ListPosition.h).
template <typename Choice>
Choice Chosen(const QComboBox *combo)
{
    return ChoiceAtPosition<Choice>(ChosenPosition(combo));
}
template <typename Choice>
void SetChosen(QComboBox *combo, Choice choice)
{
    SetChosenPosition(combo, PositionOf(choice));
}

// Runs the handler under the guard when the button is clicked.
void OnClick(QAbstractButton *button, const Guard &guard, std::function<void()> handler);

// Whatever is typed into the field appears in upper case.
void ForceUpperCase(QLineEdit *edit);

} // namespace zorvik
