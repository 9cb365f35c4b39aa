/*
 * Loads autodial.cfg into the settings and derives the scheduler's flags from the three list
 * choices. ReadAutoDialCfg takes in the choices and slots, has UpdateAutoDialTab adjust the flags,
 * and then tells the view. UpdateAutoDialTab works from the choices alone and needs no file.
 */
#include "config/AutoDialSettings.h"

#include "config/SettingsFile.h"
#include "config/Station.h"
#include "core/TextFile.h"

namespace zorvik {

namespace {

const QString FileName = QStringLiteral("autodial.cfg");

// Interval of each time choice 0..6, in minutes.
constexpr int IntervalOf[] = {10, 15, 20, 30, 45, 60, 90};

void ReadSlot(AutoDialSettings &s, const QStringList &lines, int n)
{
    TimeSlot &slot = s.TimeSlots[n];
    // Counted from 0: slot 0 has its flag at 4 and its time at 5, slot 7 at 18 and 19.
    const int flagLine = 4 + 2 * n;
    // The check box follows the file both ways: a slot unchecked and saved stays unchecked.
    s.SlotChecked[n] = LineAt(lines, flagLine) == QStringLiteral("1");
    if (!s.SlotChecked[n]) {
        slot.SlotOn = false;
        return;
    }
    const QString text = LineAt(lines, flagLine + 1);
    // A time with a blank (or cut short) is incomplete: the slot stays off,
    // keeping the text and check box it had.
    if (text.contains(QLatin1Char(' ')) || text.size() != 5) {
        slot.SlotOn = false;
        return;
    }
    // "06:30" gives 6 and 30; the character between is skipped. The line number passed on counts
    // from 1, hence flagLine + 2 for the time at flagLine + 1.
    const int hour = ParseWholeNumber(text.left(2), FileName, flagLine + 2);
    const int minute = ParseWholeNumber(text.mid(3, 2), FileName, flagLine + 2);
    slot.SlotOn = true;
    slot.SlotText = text;
    slot.SlotHour = hour;
    slot.SlotMinute = minute;
}

} // namespace

void ReadAutoDialCfg(StationCore &station, AutoDialSettings &s)
{
    const std::optional<QStringList> file = ReadSettingsFile(station, FileName);
    if (!file) {
        // Slots, check boxes and the dial-up entry are not touched here and keep what they held.
        s.UseAutoDialChoice = AutoDialUse::No;
        s.FixedTimes = false;
        s.AutoDialOn = false;
        s.ConTypeChoice = LinkType::DialUp;
        s.TimeChoice = DialTime::FixedTimes;
        s.PermanentLink = false;
        s.IntervalMinutes = 90;
    } else {
        s.FixedTimes = false;
        const QStringList &lines = *file;
        s.UseAutoDialChoice = ChoiceAtPosition<AutoDialUse>(ParseWholeNumber(LineAt(lines, 0), FileName, 1));
        s.AutoDialOn = s.UseAutoDialChoice == AutoDialUse::Yes;
        s.ConTypeChoice = ChoiceAtPosition<LinkType>(ParseWholeNumber(LineAt(lines, 1), FileName, 2));
        s.PermanentLink = s.ConTypeChoice == LinkType::Permanent;
        s.TimeChoice = ChoiceAtPosition<DialTime>(ParseWholeNumber(LineAt(lines, 2), FileName, 3));
        // Position 3 gives 30 minutes. With fixed times or no choice, IntervalMinutes keeps its
        // earlier value; the bounds also keep -1 and 7 out of the table.
        if (s.TimeChoice >= DialTime::Every10Minutes && s.TimeChoice < DialTime::FixedTimes)
            s.IntervalMinutes = IntervalOf[PositionOf(s.TimeChoice)];
        else if (s.TimeChoice == DialTime::FixedTimes)
            s.FixedTimes = true;
        s.DialEntryName = LineAt(lines, 3);
        for (int n = 0; n < TimeSlotCount; ++n)
            ReadSlot(s, lines, n);
    }
    UpdateAutoDialTab(s);
    station.view.settingsChanged(Page::AutoDial);
}

AutoDialVisibility UpdateAutoDialTab(AutoDialSettings &s)
{
    AutoDialVisibility show;
    const bool on = s.UseAutoDialChoice == AutoDialUse::Yes;
    s.AutoDialOn = on;
    show.conType = on;
    if (on && s.ConTypeChoice == LinkType::DialUp) {
        s.FixedTimes = false;
        s.PermanentLink = false;
        show.slots = show.dialUp = show.newDialUp = true;
    } else {
        // Reached with AutoDial off too, so PermanentLink alone does not tell that a permanent
        // link was chosen.
        s.PermanentLink = true;
        show.time = on;
    }
    // Fixed times need the slots over a permanent link as well; dial-up has already shown them
    // above.
    if (on && s.TimeChoice == DialTime::FixedTimes)
        show.slots = true;
    return show;
}

} // namespace zorvik
