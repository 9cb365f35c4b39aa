#pragma once

#include <QLabel>
#include <QStringList>
#include <QString>
#include <QWidget>

class QComboBox;

namespace zorvik {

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
// keyboard users.
inline QLabel *LabelFor(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

inline void SetHint(QWidget *widget, const QString &hint)
{
    widget->setToolTip(hint);
    widget->setAccessibleDescription(hint);
}

// A drop-down list whose text can also be typed, showing its prompt while no
// entry is chosen.
QComboBox *MakeChoiceList(QWidget *parent, const char *name, const QString &prompt,
                          const QStringList &items);

} // namespace zorvik
