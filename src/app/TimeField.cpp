#include "app/TimeField.h"

#include <QRegularExpressionValidator>

namespace zorvik {

namespace {

// Two positions: typed digits, blanks for the rest. Hours sit at the right
// (a one-digit hour is held with a leading blank), minutes at the left.
QString Positions(QString part, bool alignRight)
{
    part.remove(QLatin1Char(' '));
    part = part.left(2);
    return alignRight ? part.rightJustified(2, QLatin1Char(' ')) : part.leftJustified(2, QLatin1Char(' '));
}

} // namespace

TimeField::TimeField(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(5);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[ 0-9]{0,2}:?[ 0-9]{0,2}$")), this));
    setTimeText(QString());
    connect(this, &QLineEdit::editingFinished, this, &TimeField::holdOneDigitHour);
}

QString TimeField::timeText() const
{
    const QString typed = text();
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    const QString hour = colon >= 0 ? typed.left(colon) : typed.left(2);
    const QString minute = colon >= 0 ? typed.mid(colon + 1) : typed.mid(2);
    return Positions(hour, true) + QLatin1Char(':') + Positions(minute, false);
}

void TimeField::setTimeText(const QString &text)
{
    setText(text.isEmpty() ? QStringLiteral("  :  ") : text);
}

void TimeField::holdOneDigitHour()
{
    setText(timeText());
}

} // namespace zorvik
