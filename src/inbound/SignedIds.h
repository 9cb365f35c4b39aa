#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace zorvik {

// The unique ids of the signed mails this station has taken in (signed.ids
// in the station directory, one a line). A signed mail whose id is listed
// is a replay and is held.
class SignedIds {
public:
    // Reads the list; raises a Failure (Local) when it is there but unreadable.
    explicit SignedIds(const QString &stationDir);

    bool contains(const QByteArray &id) const { return ids_.contains(id); }
    // Adds an id and makes it durable before the mail is deleted on the server.
    void record(const QByteArray &id);

private:
    QString path_;
    QSet<QByteArray> ids_;
};

} // namespace zorvik
