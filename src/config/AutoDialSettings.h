#pragma once

#include <QString>

#include <array>

namespace zorvik {

class Station;

constexpr int TimeSlotCount = 8;

struct TimeSlot {
    bool SlotOn = false;
    QString SlotText;
    int SlotHour = 0;
    int SlotMinute = 0;
};

// autodial.cfg and what follows from it. The three choices are list
// positions (-1: none), as the AutoDIAL tab shows them; SlotChecked is the
// check box of each slot.
struct AutoDialSettings {
    int UseAutoDialChoice = -1;
    int ConTypeChoice = -1;
    int TimeChoice = -1;
    std::array<bool, TimeSlotCount> SlotChecked{};
    bool AutoDialOn = false;
    bool PermanentLink = false;
    bool FixedTimes = false;
    int IntervalMinutes = 0;
    std::array<TimeSlot, TimeSlotCount> TimeSlots;
    // The entry the dial-up layer dials: "ZORVIK" until autodial.cfg names one.
    QString DialEntryName = QStringLiteral("ZORVIK");
};

// Positions in the AutoDIAL tab's lists.
constexpr int UseAutoDialYes = 0;
constexpr int UseAutoDialNo = 1;
constexpr int ConnectionDialUp = 0;
constexpr int ConnectionPermanent = 1;
constexpr int TimeFixedTimes = 7;

// What the AutoDIAL tab shows for the three choices.
struct AutoDialVisibility {
    bool conType = false;
    bool time = false;
    bool dialUp = false;
    bool newDialUp = false;
    bool slots = false;
};

// autodial.cfg: 20 lines (three list positions, the dial-up entry, then flag
// and time of each of the eight slots). Without the file: AutoDial "No",
// dial-up, fixed times, 90 minutes.
void ReadAutoDialCfg(Station &station);

// Keeps AutoDialOn, PermanentLink and FixedTimes in step with the three
// choices and tells which controls the tab shows.
AutoDialVisibility UpdateAutoDialTab(Station &station);

} // namespace zorvik
