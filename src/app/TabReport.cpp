/*
 * Builds the page for the sysop's name, the two callsigns and the report options. The text fields
 * are filled by showFields() when the tab is shown, the ticks by showOptions() after the settings
 * are read. ButtonSaveReportClick() copies both back into the station and saves them.
 */
#include "app/TabReport.h"

#include "app/Widgets.h"
#include "config/ReportSettings.h"
#include "config/Station.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zorvik {

namespace {

// Callsigns are typed in upper case and have at most six characters.
QLineEdit *CallsignField(QWidget *parent, const char *name)
{
    // Qt applies the length limit to setText() too, so a longer stored call would be shown cut to
    // six characters; 'ZX1ABC' just fits.
    auto *edit = Make<QLineEdit>(parent, name);
    edit->setMaxLength(6);
    edit->setFixedWidth(70);
    ForceUpperCase(edit);
    return edit;
}

} // namespace

TabReport::TabReport(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabReport"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(3);

    EditSname = Make<QLineEdit>(this, "EditSname");
    SetHint(EditSname, tr("Example: 'Velko'"));
    EditSCall = CallsignField(this, "EditSCall");
    SetHint(EditSCall, tr("Example: 'ZX1ABC'"));
    EditSBBS = CallsignField(this, "EditSBBS");
    SetHint(EditSBBS, tr("Example: 'ZX3ABC'"));

    CheckListBox1 = Make<QListWidget>(this, "CheckListBox1");
    CheckListBox1->setAccessibleName(tr("Report options"));
    const QStringList captions = {tr("Send Sysop copy of SESSION.LOG"), tr("Send Sysop copy of incoming email")};
    // One item is made for each option, with a caption or without, so showOptions() and the save
    // can use item(i) for every index below ReportOptionCount and never meet a null. The list owns
    // the items.
    for (int i = 0; i < ReportOptionCount; ++i) {
        auto *item = new QListWidgetItem(i < captions.size() ? captions.at(i) : QString(), CheckListBox1);
        item->setCheckState(Qt::Unchecked);
        if (i < captions.size()) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        } else {
            // Places kept for options to come: not shown, not tickable.
            item->setFlags(Qt::NoItemFlags);
            item->setHidden(true);
        }
    }
    // A click on an option's text ticks it like a click on its box.
    connect(CheckListBox1, &QListWidget::itemPressed, this,
            [this](QListWidgetItem *item) { pressedState_ = item->checkState(); });
    connect(CheckListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // Qt flips the box itself before itemClicked arrives. A click on the box of an unticked
        // option therefore finds it Checked, unlike pressedState_, and nothing more is done. A
        // click on the text finds it still Unchecked, equal to pressedState_, and ticks it here.
        // Without the comparison a click on the box would be undone at once.
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == pressedState_)
            item->setCheckState(pressedState_ == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    ButtonSaveReport = Make<QPushButton>(this, "ButtonSaveReport", tr("&SAVE"));

    grid->addWidget(LabelFor(this, tr("Sysop 1st name:"), EditSname), 0, 0);
    grid->addWidget(EditSname, 0, 1);
    grid->addWidget(LabelFor(this, tr("Sysop Call:"), EditSCall), 1, 0);
    grid->addWidget(EditSCall, 1, 1, Qt::AlignLeft);
    grid->addWidget(LabelFor(this, tr("BBS Call:"), EditSBBS), 2, 0);
    grid->addWidget(EditSBBS, 2, 1, Qt::AlignLeft);
    grid->addWidget(ButtonSaveReport, 2, 2, Qt::AlignRight);
    grid->addWidget(CheckListBox1, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);

    (void)guard; // SAVE is wired by the window, which confirms it
}

void TabReport::showFields()
{
    EditSname->setText(station_.SysopName);
    EditSCall->setText(station_.SysopCall);
    EditSBBS->setText(station_.BbsCall);
}

void TabReport::showOptions()
{
    for (int i = 0; i < ReportOptionCount; ++i)
        CheckListBox1->item(i)->setCheckState(station_.ReportOptions[i] ? Qt::Checked : Qt::Unchecked);
}

void TabReport::ButtonSaveReportClick()
{
    // The station must hold all the fields and ticks before the save below, which takes its values
    // from there.
    station_.SysopName = EditSname->text();
    station_.SysopCall = EditSCall->text();
    station_.BbsCall = EditSBBS->text();
    // The check list is the setting itself.
    for (int i = 0; i < ReportOptionCount; ++i)
        station_.ReportOptions[i] = CheckListBox1->item(i)->checkState() == Qt::Checked;
    SaveReportSettings(station_, station_);
}

void TabReport::shown()
{
    showFields();
}

bool TabReport::save()
{
    ButtonSaveReportClick();
    return true;
}

void TabReport::discard()
{
    // Edits not yet saved exist only in the widgets; this renews the station's values, and the
    // widgets are filled from them by showFields() and showOptions().
    ReadReportSettings(station_, station_);
}

void TabReport::settingsRead()
{
    showOptions();
}

} // namespace zorvik
