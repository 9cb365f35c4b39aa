/*
 * Shows the station's export table as a grid, saves it to export.cfg and manages the group files
 * that its rows can name. The two flag columns work directly on the station: a click or the space
 * key ends in ExportGridSelectCell, which flips the flag in ExportTable at once. File names and
 * destinations stay in the grid's items until ButtonSave2Click has checked them and passes them to
 * WriteExportCfg. The flag methods count rows from 1, whereas the grid's items and ExportTable
 * count from 0, so callers convert at each crossing.
 */
#include "app/TabExport.h"

#include "app/GroupEditor.h"
#include "app/Widgets.h"
#include "config/ExportTable.h"
#include "config/GroupFiles.h"
#include "core/FileUtils.h"
#include "config/Station.h"
#include "core/TextFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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

// Painting, mouse and key handling all rely on this test. A further flag column would need FlagOf
// and showFlag changed too, since both take anything but ColumnActive for the multipart flag.
bool IsFlagColumn(int column)
{
    return column == ColumnActive || column == ColumnMultipart;
}

// Paints a flag cell's colour, then the grid's own drawing on top of it: the
// check mark, so the state does not rest on colour alone. The check mark is
// the program's to set: a click flips the station's flag, not the item.
class FlagDelegate : public QStyledItemDelegate {
public:
    // The view does not own its delegate, so the tab as parent deletes it.
    FlagDelegate(TabExport *tab) : QStyledItemDelegate(tab), tab_(tab) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!IsFlagColumn(index.column())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        tab_->ExportGridDrawCell(painter, option.rect, index.column(), index.row() + 1);
        // The option is const and covers the whole cell. The copy takes the check state from the
        // item and is then narrowed to the rectangle where the style puts its check box.
        QStyleOptionViewItem mark = option;
        initStyleOption(&mark, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        mark.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &mark, widget);
        // Keeps only the enabled bit of the old state and adds on or off, so selection or hover
        // does not alter how the mark is drawn.
        mark.state = (mark.state & QStyle::State_Enabled) |
                     (mark.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &mark, painter, widget);
        // Flag cells skip the base class's painting, so the focus frame has to be drawn here for
        // keyboard users to see where they are.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // The qualified call assigns just the part common to both option types, such as
            // rectangle, state and palette.
            focus.QStyleOption::operator=(option);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The base class would toggle a checkable item by itself, on top of the flip in
        // ExportGridSelectCell, and the mark would no longer match the station's flag.
        if (IsFlagColumn(index.column()))
            return false;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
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
        // The type is tested first because the cast is valid only for a key event.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            const QModelIndex current = tab_->ExportGrid->currentIndex();
            if (current.isValid() && IsFlagColumn(current.column())) {
                tab_->ExportGridSelectCell(current.column(), current.row() + 1);
                // Reporting the key as handled keeps the grid from also using Space for selecting
                // or editing.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TabExport *tab_;
};

// Returns a reference into the station's table, so writing to it changes the live row. Row 1 is
// ExportTable[0]; callers must not pass row 0, which would index before the start.
QString &FlagOf(Station &station, int column, int row)
{
    ExportRow &r = station.ExportTable[row - 1];
    return column == ColumnActive ? r.ExportActive : r.ExportMultipart;
}

} // namespace

TabExport::TabExport(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabExport"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    // The title row is the grid's header; the row numbers are column 0.
    ExportGrid = Make<QTableWidget>(this, "ExportGrid", ExportRows, 5);
    SetHint(ExportGrid, tr("GREEN=Active, RED=Inactive"));
    ExportGrid->setAccessibleName(tr("Export table"));
    ExportGrid->verticalHeader()->setVisible(false);
    ExportGrid->verticalHeader()->setMinimumSectionSize(16);
    ExportGrid->verticalHeader()->setDefaultSectionSize(16);
    ExportGrid->horizontalHeader()->setHighlightSections(false);
    // Tab moves on to the buttons; the arrow keys move between cells.
    ExportGrid->setTabKeyNavigation(false);
    ExportGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ExportGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    ExportGrid->setItemDelegate(new FlagDelegate(this));
    ExportGrid->installEventFilter(new FlagKeys(this));
    // Every cell gets its item here, once. showFlag, setUp and ButtonSave2Click use item() without
    // a null test and depend on that.
    for (int row = 0; row < ExportRows; ++row) {
        for (int column = 0; column < 5; ++column) {
            auto *item = new QTableWidgetItem;
            if (column == 0) {
                // The fixed column: not selectable, drawn like the title row.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setTextAlignment(Qt::AlignCenter);
            } else if (IsFlagColumn(column)) {
                // Checkable for screen readers, which then tell the state.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            ExportGrid->setItem(row, column, item);
        }
    }
    ExportGrid->setHorizontalHeaderLabels(ColumnTitles());
    fitColumns();
    layout->addWidget(ExportGrid, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    ButtonSave2 = Make<QPushButton>(this, "ButtonSave2", tr("&Save"));
    ButtonDeleteConfig = Make<QPushButton>(this, "ButtonDeleteConfig", tr("Delete &Config"));
    buttons->addWidget(ButtonSave2);
    buttons->addWidget(ButtonDeleteConfig);
    buttons->addStretch(1);
    auto *groups = Make<QGroupBox>(this, "GroupBoxGroups", tr("Groups"));
    auto *groupLayout = new QHBoxLayout(groups);
    groupLayout->setContentsMargins(4, 0, 4, 2);
    groupLayout->setSpacing(2);
    ButtonGAdd = Make<QPushButton>(groups, "ButtonGAdd", tr("&New"));
    ButtonGEdit = Make<QPushButton>(groups, "ButtonGEdit", tr("Edi&t"));
    ButtonGDelete = Make<QPushButton>(groups, "ButtonGDelete", tr("&Delete"));
    for (QPushButton *button : {ButtonGAdd, ButtonGEdit, ButtonGDelete}) {
        // text() returns a copy, so the button keeps its shortcut mark: "&New" on the button gives
        // the accessible name "New group file".
        button->setAccessibleName(button->text().remove(QLatin1Char('&')) + tr(" group file"));
        groupLayout->addWidget(button);
    }
    buttons->addWidget(groups);
    layout->addLayout(buttons);

    // The group buttons reach both dialogs through these two members, so assigning another
    // function replaces a dialog without touching the handlers. editGroup answers true only when
    // the editor was accepted.
    chooseGroupFile = [this](const QString &title, bool forNewFile) { return askForGroupFile(title, forNewFile); };
    editGroup = [this](const QString &path) {
        GroupEditor editor(path, this);
        return editor.exec() == QDialog::Accepted;
    };

    // The signal gives row then column, from 0; the handler takes column then row, from 1. A press
    // on the third row arrives as 2 and is passed on as 3.
    connect(ExportGrid, &QTableWidget::cellPressed, this,
            [this](int row, int column) { ExportGridSelectCell(column, row + 1); });
    OnClick(ButtonDeleteConfig, guard, [this] { ButtonDeleteConfigClick(); });
    OnClick(ButtonGAdd, guard, [this] { ButtonGAddClick(); });
    OnClick(ButtonGEdit, guard, [this] { ButtonGEditClick(); });
    OnClick(ButtonGDelete, guard, [this] { ButtonGDeleteClick(); });
}

// The order must match the column constants, because the sizing code looks titles up by column
// number.
QStringList TabExport::ColumnTitles()
{
    return {tr("File#"), tr("Active"), tr("Export Filename:"), tr("To Email-Address / Group:"), tr("Multipart")};
}

// Meant to run once, from the constructor: each call adds another sectionResized connection.
void TabExport::fitColumns()
{
    // Each column as wide as its title; the destination takes what is left
    // and grows with the window.
    QHeaderView *header = ExportGrid->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const QStringList titles = ColumnTitles();
    // A title wider than its column wraps at its blanks onto a second line.
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    // Only the destination column stretches with the window, so only its width can change how many
    // lines the titles need.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == ColumnTo)
            fitHeaderHeight();
    });
    for (int column = 0; column < 5; ++column) {
        // A title 60 pixels wide gets a column of 70. fitHeaderHeight takes off 8 and has 62 left,
        // so titles of fixed columns stay on one line.
        const int width = metrics.horizontalAdvance(titles.at(column)) + 10;
        if (column == ColumnTo) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
            header->setMinimumSectionSize(16);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            ExportGrid->setColumnWidth(column, width);
        }
    }
}

void TabExport::fitHeaderHeight()
{
    QHeaderView *header = ExportGrid->horizontalHeader();
    const QFontMetrics metrics(header->font());
    int lines = 1;
    for (int column = 0; column < 5; ++column) {
        // The width is kept at 1 or more for a column narrower than its margin; the height of 1000
        // just leaves ample room for wrapping.
        const QRect room(0, 0, std::max(1, header->sectionSize(column) - 8), 1000);
        const QRect text = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, ColumnTitles().at(column));
        // Rounds up to whole lines: with a line spacing of 15, a text height of 30 gives 44 / 15 =
        // 2 lines and a height of 31 gives 45 / 15 = 3.
        lines = std::max(lines, (text.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing());
    }
    header->setFixedHeight(lines * metrics.lineSpacing() + 8);
}

void TabExport::showFlags()
{
    for (int r = 0; r < ExportRows; ++r)
        for (int column : {ColumnActive, ColumnMultipart})
            showFlag(column, r + 1);
}

// Copies one flag from the station to its grid item, never the other way. Only "1" counts as on;
// an empty or other value shows as off.
void TabExport::showFlag(int column, int row)
{
    const bool on = FlagOf(station_, column, row) == QStringLiteral("1");
    QTableWidgetItem *item = ExportGrid->item(row - 1, column);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    // Screen readers on Linux are told a checked cell but not an unchecked
    // one: the cell says its state in words as well.
    item->setData(Qt::AccessibleTextRole,
                  (on ? tr("%1 on") : tr("%1 off")).arg(column == ColumnActive ? tr("Active") : tr("Multipart")));
}

void TabExport::setUp()
{
    ExportGrid->setHorizontalHeaderLabels(ColumnTitles());
    if (!FileReadable(station_.inAppDir(QStringLiteral("export.cfg")))) {
        showFlags();
        ExportGrid->viewport()->update();
        return;
    }
    // Has to come before the loop, which fills the cells from the table just read. As this happens
    // whenever the tab is shown, flags and texts not yet saved are replaced by those in the file.
    ReadExportCfg(station_, station_);
    for (int r = 0; r < ExportRows; ++r) {
        ExportGrid->item(r, 0)->setText(QString::number(r + 1));
        ExportGrid->item(r, ColumnFile)->setText(station_.ExportTable[r].ExportFile);
        ExportGrid->item(r, ColumnTo)->setText(station_.ExportTable[r].ExportTo);
    }
    showFlags();
    ExportGrid->viewport()->update();
}

void TabExport::ExportGridDrawCell(QPainter *painter, const QRect &rect, int column, int row)
{
    if (!IsFlagColumn(column) || row < 1)
        return;
    // The flag is a reference, so painting also tidies the station's value: an empty flag is
    // stored as "0" and drawn red.
    QString &flag = FlagOf(station_, column, row);
    if (flag != QStringLiteral("1"))
        flag = QStringLiteral("0");
    // The fill stops one pixel short on each side: a cell of 70 by 16 is coloured over 68 by 14.
    painter->fillRect(rect.adjusted(1, 1, -1, -1), flag == QStringLiteral("1") ? Green : Red);
}

// Common end of a mouse press and the space key; other columns are ignored. The station's flag is
// flipped first because showFlag and the repaint both read it from there. The file keeps the old
// value until the next save.
void TabExport::ExportGridSelectCell(int column, int row)
{
    if (IsFlagColumn(column) && row >= 1) {
        ToggleExportFlag(FlagOf(station_, column, row));
        showFlag(column, row);
        ExportGrid->viewport()->update();
    }
}

// Returns the message for the first problem found, or an empty string for a good row. A row
// without a file name counts as unused and passes, whatever its destination.
QString TabExport::destinationProblem(int row, const QString &file, const QString &destination) const
{
    const QString to = destination.trimmed();
    if (file.trimmed().isEmpty())
        return {};
    if (to.isEmpty())
        return tr("Row %1 (%2) has no destination: type an e-mail address or the name of a group file.")
            .arg(row)
            .arg(file);
    // An @ anywhere makes the text an address, and no group file is looked for. "a@b" passes;
    // "@b", "a@" and "a b@c" are refused.
    if (to.contains(QLatin1Char('@'))) {
        if (to.contains(QLatin1Char(' ')) || to.startsWith(QLatin1Char('@')) || to.endsWith(QLatin1Char('@')))
            return tr("Row %1: \"%2\" is not an e-mail address: write it as name@example.org.").arg(row).arg(to);
        return {};
    }
    const QString group = GroupFilePath(station_, destination);
    const QString name = QFileInfo(group).fileName();
    // The destination and the name go into one arg() call so that a typed "%3" in the destination
    // is shown as it is and not taken for the next placeholder.
    if (!FileReadable(group))
        return tr("Row %1: \"%2\" is neither an e-mail address nor a group file (there is no %3 in the station "
                  "directory). Type an address, or make the group with Groups -> New.")
            .arg(row)
            .arg(to, name);
    // One line with something on it is enough; a file without lines, or with only blank ones,
    // leaves this false.
    bool any = false;
    for (const QString &line : ReadTextLines(group))
        any = any || !TrimTrailing(line).isEmpty();
    if (!any)
        return tr("Row %1: the group file %2 holds no address. Add its members with Groups -> Edit.")
            .arg(row)
            .arg(name);
    return {};
}

// Saves all rows or none: the first bad row stops the loop before anything is written. The result
// reaches the window through save().
bool TabExport::ButtonSave2Click()
{
    // Typed texts exist only in the grid's items at this point, so they are read from there and
    // not from ExportTable. The flags are left out because the station already holds them.
    ExportGridTexts texts;
    for (int r = 0; r < ExportRows; ++r)
        texts[r] = {ExportGrid->item(r, ColumnFile)->text(), ExportGrid->item(r, ColumnTo)->text()};
    // Every row is checked as a session would, active or not: a session
    // refuses export.cfg for any of them.
    for (int r = 0; r < ExportRows; ++r) {
        const QString problem = destinationProblem(r + 1, texts[r].file, texts[r].destination);
        if (problem.isEmpty())
            continue;
        // Puts the cursor on the destination to be corrected before the message appears.
        ExportGrid->setCurrentCell(r, ColumnTo);
        ExportGrid->setFocus(Qt::OtherFocusReason);
        station_.view.showMessage(MessageKind::Warning, tr("EXPORT not saved. %1").arg(problem));
        return false;
    }
    WriteExportCfg(station_, station_, texts);
    return true;
}

void TabExport::ButtonDeleteConfigClick()
{
    if (!station_.view.askYesNo(tr("Delete Export Configfile (export.cfg) ?")))
        return;
    TrashFile(station_, station_.inAppDir(QStringLiteral("export.cfg")));
    // The rows go with the file: nothing is sent by them any more.
    station_.ExportTable = {};
    for (int r = 0; r < ExportRows; ++r)
        for (int column : {ColumnFile, ColumnTo})
            ExportGrid->item(r, column)->setText(QString());
    // Reads the flags from ExportTable, so it must follow the reset above or the old marks would
    // stay.
    showFlags();
    ExportGrid->viewport()->update();
    station_.view.setStatusPanel(1, tr("export.cfg deleted: no export rows"));
}

// Returns an empty string when the dialog is cancelled, which the callers take as giving up. For a
// new group a name that does not exist yet is accepted; otherwise the file must exist.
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
    // From here on the name made by NewGroupFileName counts, not the one typed: the test for an
    // existing file and the editor must use the same path.
    const QString name = NewGroupFileName(chosen);
    if (FileReadable(name) && !station_.view.askYesNo(tr("File %1 already exists. Edit its addresses?").arg(name)))
        return;
    // The file is written when its first addresses are saved: an empty group
    // would stop every session.
    if (editGroup(name))
        station_.view.setStatusPanel(1, tr("Group %1 saved").arg(QFileInfo(name).completeBaseName()));
}

void TabExport::ButtonGEditClick()
{
    const QString chosen = chooseGroupFile(tr("Open GroupFile"), false);
    if (chosen.isEmpty() || !FileReadable(chosen))
        return;
    if (editGroup(chosen))
        station_.view.setStatusPanel(1, tr("Group %1 saved").arg(QFileInfo(chosen).completeBaseName()));
}

void TabExport::ButtonGDeleteClick()
{
    const QString chosen = chooseGroupFile(tr("Delete GroupFile"), false);
    if (chosen.isEmpty())
        return;
    // Opening the file first reports an unreadable one without asking about its deletion.
    QFile probe(chosen);
    if (!probe.open(QIODevice::ReadOnly)) {
        station_.view.showMessage(MessageKind::Error, tr("File I/O error."));
        return;
    }
    // Closed before the file is removed, because Windows can refuse to move or delete a file that
    // is still open.
    probe.close();
    if (station_.view.askYesNo(tr("Delete %1 ?").arg(chosen)))
        TrashFile(station_, chosen);
}

void TabExport::shown()
{
    setUp();
}

bool TabExport::save()
{
    return ButtonSave2Click();
}

// Flag clicks have already changed ExportTable, so dropping the edits means loading the table
// again. Without a readable export.cfg the rows go back to empty, as after Delete Config.
void TabExport::discard()
{
    if (FileReadable(station_.inAppDir(QStringLiteral("export.cfg"))))
        ReadExportCfg(station_, station_);
    else
        station_.ExportTable = {};
}

} // namespace zorvik
