#pragma once

#include <QDateTime>

namespace zorvik {

// Every reading of the time of day goes through a Clock, so tests can put the
// program at any moment without waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    static SystemClock &instance();
};

} // namespace zorvik
