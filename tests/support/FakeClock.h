/*
 * Supplies a clock that stands still until a test changes its moment.
 */
#pragma once

#include "platform/Clock.h"

namespace zorvik::test {

class FakeClock : public Clock {
public:
    QDateTime moment = QDateTime(QDate(2000, 6, 5), QTime(14, 5, 9, 123));
    QDateTime now() const override { return moment; }
};

} // namespace zorvik::test
