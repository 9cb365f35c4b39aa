#include "app/TabExport.h"

#include "app/Widgets.h"
#include "config/ExportTable.h"
#include "config/GroupFiles.h"
#include "core/FileUtils.h"
#include "core/Station.h"
#include "core/TextFile.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zorvik {

namespace {

const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);

bool IsFlagColumn(int column)
{
    return column == ColumnActive || column == ColumnMultipart;
}

// Draws the flag cells after the grid's own drawing of the cell.
class FlagDelegate : public QStyledItemDelegate {
public:
    FlagDelegate(TabExport *tab) : QStyledItemDelegate(tab), tab_(tab) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        tab_->ExportGridDrawCell(painter, option.rect, index.column(), index.row() + 1);
    }

private:
    TabExport *tab_;
};

// Space on a flag cell flips it like a click.
class FlagKeys : public QObject {
public:
    FlagKeys(TabExport *tab) : QObject(tab), tab_(tab) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            const QModelIndex current = tab_->ExportGrid->currentIndex();
            if (current.isValid() && IsFlagColumn(current.column())) {
                tab_->ExportGridSelectCell(current.column(), current.row() + 1);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TabExport *tab_;
};

QString &FlagOf(Station &station, int column, int row)
{
    ExportRow &r = station.ExportTable[row - 1];
    return column == ColumnActive ? r.ExportActive : r.ExportMultipart;
}

} // namespace

TabExport::TabExport(Station &station, const Guard &guard, QWidget *parent)
    : QWidget(parent), station_(station)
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
    ExportGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    ExportGrid->setItemDelegate(new FlagDelegate(this));
    ExportGrid->installEventFilter(new FlagKeys(this));
    const int widths[] = {30, 39, 87, 147, 45};
    for (int column = 0; column < 5; ++column)
        ExportGrid->setColumnWidth(column, widths[column]);
    for (int row = 0; row < ExportRows; ++row) {
        for (int column = 0; column < 5; ++column) {
            auto *item = new QTableWidgetItem;
            if (column == 0) {
                // The fixed column: not selectable, drawn like the title row.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setTextAlignment(Qt::AlignCenter);
            } else if (IsFlagColumn(column)) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            ExportGrid->setItem(row, column, item);
        }
    }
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

    chooseGroupFile = [this](const QString &title, bool forNewFile) { return askForGroupFile(title, forNewFile); };

    connect(ExportGrid, &QTableWidget::cellPressed, this,
            [this](int row, int column) { ExportGridSelectCell(column, row + 1); });
    OnClick(ButtonSave2, guard, [this] { ButtonSave2Click(); });
    OnClick(ButtonDeleteConfig, guard, [this] { ButtonDeleteConfigClick(); });
    OnClick(ButtonGAdd, guard, [this] { ButtonGAddClick(); });
    OnClick(ButtonGEdit, guard, [this] { ButtonGEditClick(); });
    OnClick(ButtonGDelete, guard, [this] { ButtonGDeleteClick(); });
}

void TabExport::setUp()
{
    ExportGrid->setHorizontalHeaderLabels(
        {tr("File#"), tr("Active"), tr("Export Filename:"), tr("To Email-Address / Group:"), tr("Multipart")});
    if (!FileReadable(station_.inAppDir(QStringLiteral("export.cfg")))) {
        ExportGrid->viewport()->update();
        return;
    }
    ReadExportCfg(station_);
    for (int r = 0; r < ExportRows; ++r) {
        ExportGrid->item(r, 0)->setText(QString::number(r + 1));
        ExportGrid->item(r, ColumnFile)->setText(station_.ExportTable[r].ExportFile);
        ExportGrid->item(r, ColumnTo)->setText(station_.ExportTable[r].ExportTo);
    }
    ExportGrid->viewport()->update();
}

void TabExport::ExportGridDrawCell(QPainter *painter, const QRect &rect, int column, int row)
{
    if (!IsFlagColumn(column) || row < 1)
        return;
    QString &flag = FlagOf(station_, column, row);
    if (flag != QStringLiteral("1"))
        flag = QStringLiteral("0");
    painter->fillRect(rect.adjusted(1, 1, -1, -1), flag == QStringLiteral("1") ? Green : Red);
}

void TabExport::ExportGridSelectCell(int column, int row)
{
    if (IsFlagColumn(column) && row >= 1) {
        ToggleExportFlag(FlagOf(station_, column, row));
        ExportGrid->viewport()->update();
    }
}

void TabExport::ButtonSave2Click()
{
    ExportGridTexts texts;
    for (int r = 0; r < ExportRows; ++r)
        texts[r] = {ExportGrid->item(r, ColumnFile)->text(), ExportGrid->item(r, ColumnTo)->text()};
    WriteExportCfg(station_, texts);
}

void TabExport::ButtonDeleteConfigClick()
{
    if (!station_.view.askYesNo(tr("Delete Export Configfile (export.cfg) ?")))
        return;
    RecycleFile(station_, false, station_.inAppDir(QStringLiteral("export.cfg")));
    station_.view.showMessage(MessageKind::Information, tr("You now need to restart Zorvik"));
}

QString TabExport::askForGroupFile(const QString &title, bool forNewFile)
{
    QFileDialog OpenDialog1(this, title, station_.AppDir, tr("Group files (*.grp *.GRP)"));
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setAcceptMode(forNewFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    OpenDialog1.setFileMode(forNewFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // "New" asks about an existing file itself.
    OpenDialog1.setOption(QFileDialog::DontConfirmOverwrite);
    if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty())
        return {};
    return OpenDialog1.selectedFiles().first();
}

void TabExport::ButtonGAddClick()
{
    const QString chosen = chooseGroupFile(tr("New GroupFile"), true);
    if (chosen.isEmpty())
        return;
    const QString name = NewGroupFileName(chosen);
    if (FileReadable(name) &&
        !station_.view.askYesNo(tr("File %1 already exists. Overwrite?").arg(name)))
        return;
    WriteTextLines(name, {});
}

void TabExport::ButtonGEditClick()
{
    const QString chosen = chooseGroupFile(tr("Open GroupFile"), false);
    if (!chosen.isEmpty() && FileReadable(chosen))
        station_.shell.openWithDefaultApp(chosen);
}

void TabExport::ButtonGDeleteClick()
{
    const QString chosen = chooseGroupFile(tr("Delete GroupFile"), false);
    if (chosen.isEmpty())
        return;
    QFile probe(chosen);
    if (!probe.open(QIODevice::ReadOnly)) {
        station_.view.showMessage(MessageKind::Error, tr("File I/O error."));
        return;
    }
    probe.close();
    if (station_.view.askYesNo(tr("Delete %1 ?").arg(chosen)))
        RecycleFile(station_, false, chosen);
}

} // namespace zorvik
