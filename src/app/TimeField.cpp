/*
 * Keeps a line edit in a fixed hh:mm form, with a blank wherever nothing is typed. While the text
 * has that form and nothing is selected, key presses overwrite or blank single characters. Other
 * edits, such as a paste or a replaced selection, take the usual QLineEdit path under a loose
 * validator. When editing finishes, timeText() splits whatever stands there into hour and minute,
 * and the result is written back, which restores the form.
 */
#include "app/TimeField.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

namespace zorvik {

namespace {

constexpr int Width = 5; // "hh:mm"
constexpr int Colon = 2;

// Two positions: typed digits, blanks for the rest. Hours sit at the right
// (a one-digit hour is held with a leading blank), minutes at the left.
QString Positions(QString part, bool alignRight)
{
    // Blanks go first, so the position of a single digit does not matter: hours "6 " and " 6" both
    // give " 6", minutes " 5" gives "5 ".
    part.remove(QLatin1Char(' '));
    part = part.left(2);
    return alignRight ? part.rightJustified(2, QLatin1Char(' ')) : part.leftJustified(2, QLatin1Char(' '));
}

} // namespace

TimeField::TimeField(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(5);
    // Each part is optional so that unfinished text passes, since QLineEdit emits editingFinished
    // only for acceptable input. Ranges are not checked here: 99:99 matches.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[ 0-9]{0,2}:?[ 0-9]{0,2}$")), this));
    setTimeText(QString());
    connect(this, &QLineEdit::editingFinished, this, &TimeField::holdOneDigitHour);
}

QString TimeField::timeText() const
{
    const QString typed = text();
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    // Without a colon the first two characters are the hour: "0630" gives "06:30", but "630" gives
    // "63:0 ".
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

bool TimeField::blank() const
{
    return text() == QStringLiteral("  :  ");
}

void TimeField::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    QString shown = text();
    const bool form = !hasSelectedText() && shown.size() == Width && shown.at(Colon) == QLatin1Char(':');
    if (form && typed.size() == 1 && (typed.at(0).isDigit() || typed.at(0) == QLatin1Char(' '))) {
        // A digit typed at 1 lands there and the cursor goes on to 3, past the colon. At the end
        // (5) the key is swallowed.
        int at = cursorPosition() == Colon ? Colon + 1 : cursorPosition();
        if (at < Width) {
            shown[at] = typed.at(0);
            // setText() moves the cursor to the end, so it has to be placed again afterwards.
            setText(shown);
            setCursorPosition(++at == Colon ? Colon + 1 : at);
        }
        event->accept();
        return;
    }
    if (form && event->key() == Qt::Key_Backspace) {
        // From 3 the colon is skipped and the hour's second digit, at 1, is blanked.
        int at = cursorPosition() == Colon + 1 ? Colon : cursorPosition();
        if (at > 0) {
            shown[--at] = QLatin1Char(' ');
            setText(shown);
            setCursorPosition(at);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TimeField::mousePressEvent(QMouseEvent *event)
{
    // The base class places the cursor where the click fell, so the move to the hour has to follow
    // it.
    QLineEdit::mousePressEvent(event);
    if (blank())
        setCursorPosition(0);
}

} // namespace zorvik
