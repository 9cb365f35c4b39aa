#include "app/TabAutoDial.h"

#include "app/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

TabAutoDial::TabAutoDial(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabAutoDial"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);

    ComboUseAutoDial = MakeChoiceList(this, "ComboUseAutoDial", tr("- Use AutoDIAL ? -"),
                                      {tr("Yes"), tr("No")});
    ComboConType = MakeChoiceList(this, "ComboConType", tr("- Choose internet connection -"),
                                  {tr("Dialup internet connection (telephone modem)"),
                                   tr("Permanent internet connection (Cable)")});
    ComboTime = MakeChoiceList(this, "ComboTime", tr("- Select Time -"),
                               {tr("Every 10 minutes"), tr("Every 15 minutes"),
                                tr("Every 20 minutes"), tr("Every 30 minutes"),
                                tr("Every 45 minutes"), tr("Every hour"), tr("Every 1.5 hour"),
                                tr("* USE FIXED TIMES PER DAY *")});
    ComboDialup = MakeChoiceList(this, "ComboDialup", tr("- Enter DialUp connection -"), {});
    ButtonNewDialup = Make<QPushButton>(this, "ButtonNewDialup", tr("New"));
    SetHint(ButtonNewDialup, tr("Create new Dialup connection."));
    ButtonSaveAutoDial = Make<QPushButton>(this, "ButtonSaveAutoDial", tr("Save"));

    LabelConType = LabelFor(this, tr("Connection Type:"), ComboConType);
    LabelTime = LabelFor(this, tr("Time:"), ComboTime);
    LabelDialup = LabelFor(this, tr("DialUp:"), ComboDialup);
    grid->addWidget(LabelFor(this, tr("Use AutoDial?"), ComboUseAutoDial), 0, 0);
    grid->addWidget(ComboUseAutoDial, 0, 1, 1, 2);
    grid->addWidget(LabelConType, 1, 0);
    grid->addWidget(ComboConType, 1, 1, 1, 2);
    grid->addWidget(LabelTime, 2, 0);
    grid->addWidget(ComboTime, 2, 1, 1, 2);
    grid->addWidget(LabelDialup, 3, 0);
    grid->addWidget(ComboDialup, 3, 1);
    grid->addWidget(ButtonNewDialup, 3, 2);
    grid->setColumnStretch(1, 1);

    // Eight slots in four columns of two: 1 above 2, 3 above 4, ...
    auto *slots = new QGridLayout;
    slots->setHorizontalSpacing(2);
    slots->setVerticalSpacing(2);
    for (int n = 0; n < 8; ++n) {
        const QString number = QString::number(n + 1);
        CheckTime[n] = Make<QCheckBox>(this, QStringLiteral("CheckTime%1").arg(n + 1).toLatin1().constData());
        CheckTime[n]->setAccessibleName(tr("Use dial-up time %1").arg(number));
        MaskTime[n] = Make<QLineEdit>(this, QStringLiteral("MaskTime%1").arg(n + 1).toLatin1().constData());
        MaskTime[n]->setAccessibleName(tr("Dial-up time %1").arg(number));
        MaskTime[n]->setFixedWidth(44);
        auto *label = LabelFor(this, number, MaskTime[n]);
        const int row = n % 2;
        const int column = (n / 2) * 3;
        slots->addWidget(CheckTime[n], row, column);
        slots->addWidget(label, row, column + 1);
        slots->addWidget(MaskTime[n], row, column + 2);
        slots->setColumnMinimumWidth(column + 2, 50);
    }
    auto *slotsLabel = new QLabel(tr("DialUp Time:"), this);
    grid->addWidget(slotsLabel, 4, 0, 1, 3);
    grid->addLayout(slots, 5, 0, 1, 3);
    grid->addWidget(ButtonSaveAutoDial, 6, 2, Qt::AlignRight);
    grid->setRowStretch(7, 1);

    for (QWidget *hidden : {static_cast<QWidget *>(ComboConType), static_cast<QWidget *>(ComboTime),
                            static_cast<QWidget *>(ComboDialup),
                            static_cast<QWidget *>(ButtonNewDialup)})
        hidden->hide();
    for (int n = 0; n < 8; ++n) {
        CheckTime[n]->hide();
        MaskTime[n]->hide();
    }
}

} // namespace zorvik
