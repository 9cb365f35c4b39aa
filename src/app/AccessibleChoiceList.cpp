/*
 * Gives combo boxes their own accessible object. Qt asks the installed factory for one; the
 * factory wraps a combo box in an interface that puts the current entry into the name and opens
 * the list on request, and leaves other objects to Qt.
 */
#include "app/AccessibleChoiceList.h"

#include <QAccessibleWidget>
#include <QComboBox>

namespace zorvik {

namespace {

class ChoiceListAccessible : public QAccessibleWidget {
public:
    explicit ChoiceListAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    // A name request calls this method again for the value. A box without an accessible name gets
    // the text of the base class.
    QString text(QAccessible::Text t) const override
    {
        // The Qt 6.4 AT-SPI bridge passes a list's name and description but
        // not its value: the name carries the chosen entry ("Action: UNZIP...").
        if (t == QAccessible::Name && !combo()->accessibleName().isEmpty())
            return QStringLiteral("%1: %2").arg(combo()->accessibleName(), text(QAccessible::Value));
        // Index -1 means nothing is chosen; the placeholder is what the user sees then.
        if (t == QAccessible::Value)
            return combo()->currentIndex() < 0 ? combo()->placeholderText() : combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *ChoiceListFactory(const QString &className, QObject *object)
{
    // The widget test makes the cast below valid. Returning null lets Qt go on to its other
    // factories.
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new ChoiceListAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleChoiceLists()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ChoiceListFactory);
}

} // namespace zorvik
