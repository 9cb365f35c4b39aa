/*
 * Builds the scheduler's form and moves values between its widgets and the Station. A choice in
 * one of the three lists goes through choicesChanged into the station, and the answer of
 * UpdateAutoDialTab then decides which rows are visible. Values come back by two paths:
 * showSettings fills the lists and check boxes, showTab fills the time fields. Check boxes, times
 * and the dial-up entry stay in the widgets until ButtonSaveAutoDialClick collects the whole form
 * for SaveAutoDialCfg.
 */
#include "app/TabAutoDial.h"

#include "app/TimeField.h"
#include "app/Widgets.h"
#include "config/AutoDialSave.h"
#include "config/AutoDialSettings.h"
#include "config/Station.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik {

TabAutoDial::TabAutoDial(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabAutoDial"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 6, 4, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);

    ComboUseAutoDial = MakeChoiceList(this, "ComboUseAutoDial", tr("- Use AutoDIAL ? -"), {tr("Yes"), tr("No")});
    ComboConType = MakeChoiceList(
        this, "ComboConType", tr("- Choose internet connection -"),
        {tr("Dialup internet connection (telephone modem)"), tr("Permanent internet connection (Cable)")});
    ComboTime = MakeChoiceList(this, "ComboTime", tr("- Select Time -"),
                               {tr("Every 10 minutes"), tr("Every 15 minutes"), tr("Every 20 minutes"),
                                tr("Every 30 minutes"), tr("Every 45 minutes"), tr("Every hour"), tr("Every 1.5 hour"),
                                tr("* USE FIXED TIMES PER DAY *")});
    // Starts empty; setDialUpEntries supplies the entries later.
    ComboDialup = MakeChoiceList(this, "ComboDialup", tr("- Enter DialUp connection -"), {});
    ButtonNewDialup = Make<QPushButton>(this, "ButtonNewDialup", tr("&New"));
    SetHint(ButtonNewDialup, tr("Create new Dialup connection."));
    ButtonSaveAutoDial = Make<QPushButton>(this, "ButtonSaveAutoDial", tr("&Save"));
    ButtonNewDialup->setAccessibleName(tr("New dial-up connection"));

    LabelConType = LabelFor(this, tr("Connection Type:"), ComboConType);
    LabelTime = LabelFor(this, tr("Time:"), ComboTime);
    LabelDialup = LabelFor(this, tr("DialUp:"), ComboDialup);
    // Where the lists need the room, a label takes two lines.
    for (QLabel *label : {LabelConType, LabelTime, LabelDialup})
        label->setWordWrap(true);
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
        // Object names count from 1 while the arrays count from 0. The temporary behind
        // constData() lives until the end of the statement, so the name is valid during the call.
        CheckTime[n] = Make<QCheckBox>(this, QStringLiteral("CheckTime%1").arg(n + 1).toLatin1().constData());
        CheckTime[n]->setAccessibleName(tr("Use dial-up time %1").arg(number));
        MaskTime[n] = Make<TimeField>(this, QStringLiteral("MaskTime%1").arg(n + 1).toLatin1().constData());
        MaskTime[n]->setAccessibleName(tr("Dial-up time %1").arg(number));
        MaskTime[n]->setFixedWidth(44);
        auto *label = LabelFor(this, number, MaskTime[n]);
        // Each slot takes three grid columns: check box, number, time field. For n = 5 (slot 6)
        // the row is 1 and the column (5 / 2) * 3 = 6, so its parts land in columns 6, 7 and 8,
        // right below slot 5.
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
    // Tab goes through the eight slots before it reaches Save.
    QWidget::setTabOrder(MaskTime[7], ButtonSaveAutoDial);
    // The empty row under Save takes the spare height, which keeps the form together at the top.
    grid->setRowStretch(7, 1);

    show(AutoDialVisibility{});

    // Only a choice by the user counts, not one made by reading the file.
    connect(ComboUseAutoDial, &QComboBox::activated, this, [this] { ComboUseAutoDialChange(); });
    connect(ComboConType, &QComboBox::activated, this, [this] { ComboConTypeChange(); });
    connect(ComboTime, &QComboBox::activated, this, [this] { ComboTimeChange(); });
    (void)guard; // Save is wired by the window, which confirms it
}

// This overload hides QWidget::show() for calls made through a TabAutoDial; showing the widget
// itself goes through a QWidget or Tab pointer.
void TabAutoDial::show(const AutoDialVisibility &visible)
{
    ComboConType->setVisible(visible.conType);
    LabelConType->setVisible(visible.conType);
    ComboTime->setVisible(visible.time);
    LabelTime->setVisible(visible.time);
    ComboDialup->setVisible(visible.dialUp);
    LabelDialup->setVisible(visible.dialUp);
    ButtonNewDialup->setVisible(visible.newDialUp);
    for (int n = 0; n < 8; ++n) {
        CheckTime[n]->setVisible(visible.slots);
        MaskTime[n]->setVisible(visible.slots);
    }
}

// Copies all three lists although only one has changed, so that UpdateAutoDialTab judges them
// together. The station holds these choices before anything is saved; discard reads the file again
// to undo them.
void TabAutoDial::choicesChanged()
{
    station_.UseAutoDialChoice = Chosen<AutoDialUse>(ComboUseAutoDial);
    station_.ConTypeChoice = Chosen<LinkType>(ComboConType);
    station_.TimeChoice = Chosen<DialTime>(ComboTime);
    show(UpdateAutoDialTab(station_));
}

void TabAutoDial::ComboUseAutoDialChange()
{
    choicesChanged();
}

void TabAutoDial::ComboConTypeChange()
{
    choicesChanged();
}

void TabAutoDial::ComboTimeChange()
{
    choicesChanged();
}

// Setting a list from code does not emit activated, so the Change handlers stay quiet and the
// visible rows have to be worked out here at the end.
void TabAutoDial::showSettings()
{
    SetChosen(ComboUseAutoDial, station_.UseAutoDialChoice);
    SetChosen(ComboConType, station_.ConTypeChoice);
    SetChosen(ComboTime, station_.TimeChoice);
    for (int n = 0; n < 8; ++n)
        CheckTime[n]->setChecked(station_.SlotChecked[n]);
    show(UpdateAutoDialTab(station_));
}

// Runs at each entry to the tab, so times typed but not saved give way to the station's.
void TabAutoDial::showTab()
{
    for (int n = 0; n < 8; ++n)
        MaskTime[n]->setTimeText(station_.TimeSlots[n].SlotText);
}

void TabAutoDial::setDialUpEntries(const QStringList &entries, int selected)
{
    // Without clearing, each call would add its entries to the earlier ones; the selection comes
    // last because its position counts in the new list.
    ComboDialup->clear();
    ComboDialup->addItems(entries);
    SetChosenPosition(ComboDialup, selected);
}

void TabAutoDial::ButtonSaveAutoDialClick()
{
    AutoDialTabValues values;
    values.useAutoDial = Chosen<AutoDialUse>(ComboUseAutoDial);
    values.connectionType = Chosen<LinkType>(ComboConType);
    values.time = Chosen<DialTime>(ComboTime);
    const int entry = ChosenPosition(ComboDialup);
    // A negative position means that no entry is chosen, and is passed on as an empty name.
    values.dialEntry = entry >= 0 ? ComboDialup->itemText(entry) : QString();
    for (int n = 0; n < 8; ++n) {
        values.checked[n] = CheckTime[n]->isChecked();
        values.times[n] = MaskTime[n]->timeText();
    }
    SaveAutoDialCfg(station_, station_, values);
}

void TabAutoDial::shown()
{
    // An unset std::function throws when called, hence the test. The hook runs before the times
    // are filled in.
    if (beforeShown)
        beforeShown();
    showTab();
}

// The click handler returns nothing to test, so true means only that it came back without an
// exception.
bool TabAutoDial::save()
{
    ButtonSaveAutoDialClick();
    return true;
}

// Refreshes the station only; the widgets follow through settingsRead and, for the times, showTab.
void TabAutoDial::discard()
{
    ReadAutoDialCfg(station_, station_);
}

void TabAutoDial::settingsRead()
{
    showSettings();
}

} // namespace zorvik
