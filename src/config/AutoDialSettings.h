#pragma once

namespace zorvik {

class Station;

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
