/*
 * Detects edits by comparing two snapshots of a settings page. Values() walks all child widgets
 * and turns each input it recognises into "name=value" strings; changed() builds a fresh list and
 * compares it with the one remembered for that page. Since whole lists are compared, a differing
 * number or order of entries counts as a change too.
 */
#include "app/UnsavedEdits.h"

#include "app/UpDown.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>

namespace zorvik {

namespace {

QString CheckText(Qt::CheckState state)
{
    return QString::number(int(state));
}

} // namespace

QStringList UnsavedEdits::Values(const QWidget *page)
{
    QStringList values;
    for (const QWidget *w : page->findChildren<QWidget *>()) {
        const QString name = w->objectName() + QLatin1Char('=');
        if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
            // The text of a spin box's own field is its value, taken below.
            if (!edit->isReadOnly() && !qobject_cast<const QAbstractSpinBox *>(edit->parentWidget()))
                values.append(name + edit->text());
        } else if (auto *combo = qobject_cast<const QComboBox *>(w)) {
            // The index misses text typed into an editable box, but that box's inner QLineEdit is
            // a child as well and is recorded by the branch above.
            values.append(name + QString::number(combo->currentIndex()));
        } else if (auto *button = qobject_cast<const QAbstractButton *>(w); button && button->isCheckable()) {
            // Buttons that cannot be checked hold no value and fall through without an entry.
            values.append(name + QString::number(button->isChecked()));
        } else if (auto *spin = qobject_cast<const QSpinBox *>(w)) {
            values.append(name + QString::number(spin->value()));
        } else if (auto *upDown = qobject_cast<const UpDown *>(w)) {
            values.append(name + QString::number(upDown->position()));
        } else if (auto *list = qobject_cast<const QListWidget *>(w)) {
            for (int i = 0; i < list->count(); ++i)
                values.append(name + CheckText(list->item(i)->checkState()));
        } else if (auto *table = qobject_cast<const QTableWidget *>(w)) {
            // A cell without an item gives no entry, so a cell that gets its first item lengthens
            // the list.
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (const QTableWidgetItem *item = table->item(r, c))
                        values.append(name + item->text() + QLatin1Char('|') + CheckText(item->checkState()));
        }
    }
    return values;
}

bool UnsavedEdits::changed(const QWidget *page) const
{
    // A page that was not remembered, or was forgotten, counts as unchanged; the end check must
    // come before the iterator is read.
    const auto taken = taken_.constFind(page);
    return taken != taken_.constEnd() && *taken != Values(page);
}

} // namespace zorvik
