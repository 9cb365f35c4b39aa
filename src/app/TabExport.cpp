#include "app/TabExport.h"

#include "app/Widgets.h"
#include "core/Station.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zorvik {

TabExport::TabExport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabExport"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // The title row is the grid's header; the row numbers are column 0.
    ExportGrid = Make<QTableWidget>(this, "ExportGrid", ExportRows, 5);
    SetHint(ExportGrid, tr("GREEN=Active, RED=Inactive"));
    ExportGrid->setAccessibleName(tr("Export table"));
    ExportGrid->verticalHeader()->setVisible(false);
    ExportGrid->verticalHeader()->setMinimumSectionSize(16);
    ExportGrid->verticalHeader()->setDefaultSectionSize(16);
    ExportGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ExportGrid->horizontalHeader()->setHighlightSections(false);
    ExportGrid->setTabKeyNavigation(true);
    ExportGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ExportGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int widths[] = {30, 39, 87, 147, 45};
    for (int column = 0; column < 5; ++column)
        ExportGrid->setColumnWidth(column, widths[column]);
    layout->addWidget(ExportGrid, 1);

    auto *side = new QVBoxLayout;
    side->setSpacing(3);
    ButtonSave2 = Make<QPushButton>(this, "ButtonSave2", tr("Save"));
    ButtonDeleteConfig = Make<QPushButton>(this, "ButtonDeleteConfig", tr("Delete Config"));
    side->addWidget(ButtonSave2);
    side->addWidget(ButtonDeleteConfig);
    auto *groups = Make<QGroupBox>(this, "GroupBoxGroups", tr("Groups"));
    auto *groupLayout = new QVBoxLayout(groups);
    groupLayout->setContentsMargins(4, 2, 4, 4);
    groupLayout->setSpacing(2);
    ButtonGAdd = Make<QPushButton>(groups, "ButtonGAdd", tr("New"));
    ButtonGEdit = Make<QPushButton>(groups, "ButtonGEdit", tr("Edit"));
    ButtonGDelete = Make<QPushButton>(groups, "ButtonGDelete", tr("Delete"));
    for (QPushButton *button : {ButtonGAdd, ButtonGEdit, ButtonGDelete})
        groupLayout->addWidget(button);
    side->addWidget(groups);
    side->addStretch(1);
    layout->addLayout(side);
}

} // namespace zorvik
