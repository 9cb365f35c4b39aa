#include "app/TabImport.h"

#include "app/Widgets.h"
#include "config/ImportSettings.h"
#include "config/Station.h"

#include <QCoreApplication>

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

TabImport::TabImport(Station &station, const Guard &guard, QWidget *parent)
    : QWidget(parent), station_(station)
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
    ForceUpperCase(MaskEdit1);
    Label24 = LabelFor(this, tr("Directory:"), MaskEdit1);
    Label24->setObjectName(QStringLiteral("Label24"));
    Button2 = Make<QPushButton>(this, "Button2", tr("&SAVE"));

    grid->addWidget(LabelFor(this, tr("Download:"), ComboDownload), 0, 0);
    grid->addWidget(ComboDownload, 0, 1, 1, 2);
    grid->addWidget(LabelFor(this, tr("Action:"), ComboDO), 1, 0);
    grid->addWidget(ComboDO, 1, 1, 1, 2);
    grid->addWidget(Label24, 2, 0);
    grid->addWidget(MaskEdit1, 2, 1, 1, 2);
    grid->addWidget(Button2, 3, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    (void)guard; // SAVE is wired by the window, which confirms it
    // Only a choice by the user counts as a change, not one made by reading the file.
    connect(ComboDO, &QComboBox::activated, this, [this] { ComboDOChange(); });
}

void TabImport::showDirectory(bool visible)
{
    Label24->setVisible(visible);
    MaskEdit1->setVisible(visible);
}

void TabImport::showTab()
{
    ReadImportSettings(station_);
    if (station_.ImportAction > 1) {
        showDirectory(false);
    } else {
        showDirectory(true);
        MaskEdit1->setText(station_.ImportDir);
    }
}

void TabImport::showSettings()
{
    SetChosenPosition(ComboDownload, station_.DownloadMode);
    SetChosenPosition(ComboDO, station_.ImportAction);
    MaskEdit1->setText(station_.ImportDir);
}

void TabImport::Button2Click()
{
    SaveImportSettings(station_, ChosenPosition(ComboDownload), ChosenPosition(ComboDO), MaskEdit1->text());
}

void TabImport::ComboDOChange()
{
    showDirectory(ChosenPosition(ComboDO) < ImportActionMailIn);
    QCoreApplication::processEvents();
}

} // namespace zorvik
