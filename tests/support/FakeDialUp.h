#pragma once

#include "platform/DialUp.h"

#include <QStringList>

namespace zorvik::test {

// A dial-up layer whose connections the test sets; it records what was asked.
class FakeDialUp : public DialUp {
public:
    QStringList entryNames;
    QList<ActiveConnection> connections;
    QStringList dials;
    QStringList hungUp;
    int ownHangUps = 0;
    bool listingFails = false;
    bool connectOnDial = false; // a dial brings up a "Connected" link at once

    QStringList entries() override { return entryNames; }
    void dial(const QString &entry) override
    {
        dials.append(entry);
        if (events_)
            events_->dialUpDialing();
        if (connectOnDial)
            connections.append({QStringLiteral("/active/%1").arg(dials.size()), QStringLiteral("Connected"), entry});
    }
    QList<ActiveConnection> activeConnections() override
    {
        if (listingFails)
            throw std::runtime_error("listing failed");
        return connections;
    }
    void hangUp(const QString &handle) override
    {
        hungUp.append(handle);
        connections.removeIf([&](const ActiveConnection &c) { return c.handle == handle; });
    }
    void hangUpOwn() override { ++ownHangUps; }
    bool newEntryDialog() override { return false; }
};

} // namespace zorvik::test
