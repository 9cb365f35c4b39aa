#pragma once

#include "config/AutoDialSettings.h"

#include <QString>

#include <array>

namespace zorvik {

class StationCore;

// What the AutoDIAL tab holds when Save is pressed.
struct AutoDialTabValues {
    AutoDialUse useAutoDial = AutoDialUse::NoneChosen;
    LinkType connectionType = LinkType::NoneChosen;
    DialTime time = DialTime::NoneChosen;
    QString dialEntry;
    std::array<bool, TimeSlotCount> checked{};
    std::array<QString, TimeSlotCount> times; // five characters each, "  :  " when empty
};

// Writes autodial.cfg (20 lines) from the tab and reads it back, so all
// scheduler state follows from what was written.
void SaveAutoDialCfg(StationCore &station, AutoDialSettings &autoDial, const AutoDialTabValues &values);

} // namespace zorvik
