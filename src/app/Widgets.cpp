#include "app/Widgets.h"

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
    return combo;
}

} // namespace zorvik
