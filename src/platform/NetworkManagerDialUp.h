#pragma once

#include "platform/DialUp.h"

namespace zorvik {

// Dial-up on NetworkManager over the system D-Bus: entries are connection
// profiles, dialling activates a profile, an activated connection is
// "Connected", hanging up deactivates it. Only dial-up kinds of connection
// (mobile broadband, PPPoE, DSL, Bluetooth) and the configured entry count as
// the link, so the machine's LAN is never taken for it or hung up.
class NetworkManagerDialUp final : public DialUp {
public:
    explicit NetworkManagerDialUp(QString configuredEntry = {});
    void setConfiguredEntry(const QString &entry) { configured_ = entry; }

    QStringList entries() override;
    void dial(const QString &entry) override;
    QList<ActiveConnection> activeConnections() override;
    void hangUp(const QString &handle) override;
    void hangUpOwn() override;
    bool newEntryDialog() override;

private:
    QString profilePath(const QString &entry);

    QString configured_;
    QString own_;
};

} // namespace zorvik
