#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"

#include <QWidget>

#include <functional>

class QPainter;
class QPushButton;
class QTableWidget;

namespace zorvik {

class Station;

// "EXPORT": the export table and the group files.
class TabExport : public Tab {
    Q_OBJECT
public:
    TabExport(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;

    // Showing the tab: titles, and the table from export.cfg when it exists.
    void setUp();
    // Paints a flag cell green ("1") or red (anything else, which becomes "0").
    void ExportGridDrawCell(QPainter *painter, const QRect &rect, int column, int row);
    // A flag cell flips its flag; other cells are edited in place.
    void ExportGridSelectCell(int column, int row);
    // Saves export.cfg unless a row's destination is neither an e-mail
    // address nor a group file with addresses: then it says which row and
    // why, puts the cursor there and saves nothing.
    bool ButtonSave2Click();
    // Why the destination of a row with an export file cannot be used; empty when it can.
    QString destinationProblem(int row, const QString &file, const QString &destination) const;
    void ButtonDeleteConfigClick();
    void ButtonGAddClick();
    void ButtonGEditClick();
    void ButtonGDeleteClick();

    // The group-file dialog: title in, chosen full path out (empty when cancelled).
    // Tests put their own chooser here.
    std::function<QString(const QString &title, bool forNewFile)> chooseGroupFile;
    // Opens the group editor on the file; true when it saved.
    std::function<bool(const QString &path)> editGroup;

    QTableWidget *ExportGrid;
    QPushButton *ButtonSave2;
    QPushButton *ButtonDeleteConfig;
    QPushButton *ButtonGAdd;
    QPushButton *ButtonGEdit;
    QPushButton *ButtonGDelete;

    // The titles of the grid's columns.
    static QStringList ColumnTitles();

private:
    void fitColumns();
    void fitHeaderHeight();
    void showFlags();
    // One flag cell's mark and spoken state from the station's flag.
    void showFlag(int column, int row);
    QString askForGroupFile(const QString &title, bool forNewFile);

    Station &station_;
};

// Grid columns of the two flags.
constexpr int ColumnActive = 1;
constexpr int ColumnFile = 2;
constexpr int ColumnTo = 3;
constexpr int ColumnMultipart = 4;

} // namespace zorvik
