#pragma once

#include "config/ListPosition.h"

#include <QString>

#include <array>

namespace zorvik {

class StationCore;

constexpr int TimeSlotCount = 8;

struct TimeSlot {
    bool SlotOn = false;
    QString SlotText;
    int SlotHour = 0;
    int SlotMinute = 0;
};

// The AutoDIAL tab's three lists, by position (see ListPosition.h);
// NoneChosen is a list left on its prompt.
enum class AutoDialUse : int { NoneChosen = -1, Yes = 0, No = 1 };
enum class LinkType : int { NoneChosen = -1, DialUp = 0, Permanent = 1 };
enum class DialTime : int {
    NoneChosen = -1,
    Every10Minutes = 0,
    Every15Minutes,
    Every20Minutes,
    Every30Minutes,
    Every45Minutes,
    EveryHour,
    Every90Minutes,
    FixedTimes
};

// autodial.cfg and what follows from it. The three choices are as the
// AutoDIAL tab shows them; SlotChecked is the check box of each slot.
struct AutoDialSettings {
    AutoDialUse UseAutoDialChoice = AutoDialUse::NoneChosen;
    LinkType ConTypeChoice = LinkType::NoneChosen;
    DialTime TimeChoice = DialTime::NoneChosen;
    std::array<bool, TimeSlotCount> SlotChecked{};
    bool AutoDialOn = false;
    bool PermanentLink = false;
    bool FixedTimes = false;
    int IntervalMinutes = 0;
    std::array<TimeSlot, TimeSlotCount> TimeSlots;
    // The entry the dial-up layer dials: "ZORVIK" until autodial.cfg names one.
    QString DialEntryName = QStringLiteral("ZORVIK");
};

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
void ReadAutoDialCfg(StationCore &station, AutoDialSettings &autoDial);

// Keeps AutoDialOn, PermanentLink and FixedTimes in step with the three
// choices and tells which controls the tab shows.
AutoDialVisibility UpdateAutoDialTab(AutoDialSettings &autoDial);

} // namespace zorvik
