#include "app/TabImport.h"

#include "app/Widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

TabImport::TabImport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabIMPORT"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 10, 8, 8);
    grid->setVerticalSpacing(8);

    ComboDownload = MakeChoiceList(this, "ComboDownload",
                                   tr("- Select email to download from POP-server -"),
                                   {tr("Don't download any mail from POP server"),
                                    tr("Download ALL mail from POP-server"),
                                    tr("Download ONLY ZORVIK email from POP server")});
    SetHint(ComboDownload, tr("Select download method"));
    ComboDO = MakeChoiceList(this, "ComboDO", tr("- What to DO with downloaded email -"),
                             {tr("Move ZIP-files to Directory"),
                              tr("UNZIP ZIP-files and move to directory"),
                              tr("UNZIP-files -> Create MAIL.IN -> Put in MAIL.IN-DIR")});
    SetHint(ComboDO, tr("Select action"));
    MaskEdit1 = Make<QLineEdit>(this, "MaskEdit1");
    SetHint(MaskEdit1, tr("Directory used in 'Action'"));
    Label24 = LabelFor(this, tr("Directory:"), MaskEdit1);
    Label24->setObjectName(QStringLiteral("Label24"));
    Button2 = Make<QPushButton>(this, "Button2", tr("SAVE"));

    grid->addWidget(LabelFor(this, tr("Download:"), ComboDownload), 0, 0);
    grid->addWidget(ComboDownload, 0, 1, 1, 2);
    grid->addWidget(LabelFor(this, tr("Action:"), ComboDO), 1, 0);
    grid->addWidget(ComboDO, 1, 1, 1, 2);
    grid->addWidget(Label24, 2, 0);
    grid->addWidget(MaskEdit1, 2, 1, 1, 2);
    grid->addWidget(Button2, 3, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
}

} // namespace zorvik
