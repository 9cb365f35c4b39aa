#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zorvik {

// One active connection as the dial-up layer reports it.
struct ActiveConnection {
    QString handle;
    QString status; // "Connected" once the link is up
    QString entry;
};

// What a dial reports while it runs in the background.
class DialUpEvents {
public:
    virtual ~DialUpEvents() = default;
    virtual void dialUpDialing() {}
    virtual void dialUpConnected() {}
    virtual void dialUpNotConnected(int code, const QString &text) { (void)code, (void)text; }
    virtual void dialUpError(int code, const QString &text) { (void)code, (void)text; }
};

// The system's dial-up connections ("phonebook" entries). Listing failures
// raise std::runtime_error; a dial returns at once and reports through events.
class DialUp {
public:
    virtual ~DialUp() = default;
    void setEvents(DialUpEvents *events) { events_ = events; }

    virtual QStringList entries() = 0;
    virtual void dial(const QString &entry) = 0;
    virtual QList<ActiveConnection> activeConnections() = 0;
    virtual void hangUp(const QString &handle) = 0;
    // Hangs up what the last dial brought up.
    virtual void hangUpOwn() = 0;
    // Opens the desktop's editor for a new entry; false when there is none.
    virtual bool newEntryDialog() = 0;

protected:
    DialUpEvents *events_ = nullptr;
};

// A machine without dial-up: no entries, no connections.
class NoDialUp final : public DialUp {
public:
    QStringList entries() override { return {}; }
    void dial(const QString &) override
    {
        if (events_)
            events_->dialUpError(0, QStringLiteral("No dial-up connections on this system"));
    }
    QList<ActiveConnection> activeConnections() override { return {}; }
    void hangUp(const QString &) override {}
    void hangUpOwn() override {}
    bool newEntryDialog() override { return false; }
    static NoDialUp &instance()
    {
        static NoDialUp none;
        return none;
    }
};

} // namespace zorvik
