/*
 * Ties the scheduler, push and the dial-up layer to two one-second timers, which run only after
 * start(). One timer drives the scheduler and then push, the other the connection watch. Each step
 * goes through guarded(), so an error in one becomes a message and the next still runs. Push
 * starts its sessions through the same scheduler and asks the shared session state whether one is
 * running.
 */
#include "schedule/ScheduleHost.h"

#include "config/Station.h"
#include "platform/Failure.h"
#include "platform/NetworkManagerDialUp.h"

#include <QDBusConnection>
#include <QTimer>

namespace zorvik {

ScheduleHost::ScheduleHost(Station &station, SessionState &sessions, DialUp *dialUp, QObject *parent,
                           Scheduler::SessionStart startSession)
    : QObject(parent),
      s(station),
      scheduler_(station, sessions, std::move(startSession)),
      push_(std::make_unique<PushControl>(
          station, [this](const SessionPlan &plan) { return scheduler_.runPlannedSession(plan); },
          [&sessions] { return sessions.busy(); }))
{
    setObjectName(QStringLiteral("ScheduleHost"));
    if (!dialUp && QDBusConnection::systemBus().isConnected()) {
        ownDialUp_ = std::make_unique<NetworkManagerDialUp>();
        dialUp = ownDialUp_.get();
    }
    if (dialUp)
        s.dialUp = dialUp;
    s.dialUp->setEvents(&scheduler_.dialUpEvents());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    for (QTimer *timer : {Timer1, Timer2})
        timer->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &ScheduleHost::tickScheduler);
    connect(Timer2, &QTimer::timeout, this, &ScheduleHost::watchConnections);
}

ScheduleHost::~ScheduleHost()
{
    // push_ calls into scheduler_, so it goes first; the dial-up layer must also let go of the
    // scheduler's event handlers before they are destroyed.
    push_.reset();
    s.dialUp->setEvents(nullptr);
    // The station must not keep a pointer to the layer destroyed here; one passed in by the caller
    // stays.
    if (ownDialUp_)
        s.dialUp = &NoDialUp::instance();
}

void ScheduleHost::tickScheduler()
{
    // Starts as true, so a beforeTick that throws does not hold back the scheduler.
    bool tick = true;
    if (beforeTick)
        guarded([&] { tick = beforeTick(); });
    if (tick)
        guarded([this] { scheduler_.Timer1Timer(); });
    if (!tick)
        return;
    // The settings may have changed: the watches follow them every few seconds.
    if (pushTicks_++ % 5 == 0)
        guarded([this] { push_->configure(); });
    guarded([this] { push_->tick(); });
}

void ScheduleHost::watchConnections()
{
    guarded([this] { scheduler_.watchConnections(); });
    if (afterWatch)
        guarded(afterWatch);
}

void ScheduleHost::start()
{
    Timer1->start();
    Timer2->start();
}

void ScheduleHost::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        s.view.showMessage(MessageKind::Error, TextOf(error));
    }
}

} // namespace zorvik
