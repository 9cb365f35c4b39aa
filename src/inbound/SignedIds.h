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

    bool contains(const QByteArray &id) const { return ids_.contains(id) || waiting_.contains(id); }
    // Adds an id and makes it durable before the mail is deleted on the server.
    void record(const QByteArray &id) { record(QList<QByteArray>{id}); }
    // The same for several ids (empty ones are passed over), with one sync.
    void record(const QList<QByteArray> &ids);
    // The id of a mail kept but not durable yet: known from now on, written
    // by record() once the mail is durable, forgotten by dropWaiting() when
    // it is not kept after all (it comes again and must not look like a
    // replay then).
    void hold(const QByteArray &id);
    void dropWaiting() { waiting_.clear(); }

private:
    QString path_;
    QSet<QByteArray> ids_;
    QSet<QByteArray> waiting_;
};

} // namespace zorvik
