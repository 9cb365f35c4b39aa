#pragma once

#include <QDateTime>

#include <functional>

namespace zorvik {

class Station;

// The AutoDial scheduler, one tick a second: sessions at fixed times of day
// (dialling first on a dial-up link, with two retries) or every
// IntervalMinutes on a permanent link. A session starts through pressGo,
// the click of the GO! button.
class Scheduler {
public:
    Scheduler(Station &station, std::function<void()> pressGo);

    void Timer1Timer();

    int IntervalTicks = 0;
    int RetryMinute1 = 0;
    int RetryMinute2 = 0;
    int RetryFailMinute = 0;

private:
    void fixedTimesTick();
    void intervalTick();
    // True when the slot started something (or found the link up for it).
    bool fireSlot();
    void prepareAndDial();
    bool mailInWaiting();

    Station &s;
    std::function<void()> pressGo_;
    QDateTime lastTick_;
    QDateTime lastSlotMinute_;
    QDateTime lastRetryMinute_;
    bool warnedNoInterval_ = false;
};

} // namespace zorvik
