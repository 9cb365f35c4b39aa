#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zorvik {

class StationCore;

// What the mailbox already gave the BBS, kept across sessions in
// AppDir/seen.list, so a session killed between RETR and QUIT (DELE takes
// effect only at QUIT) does not deliver the same message again.
// A message is known by its UIDL ("U uid"), else by its Message-ID
// ("M <id>"), else by the digest of its bytes ("H hex").
// Before a message's files take their names the list records them as
// pending; a session that finds a pending message removes those files again
// (the message is still on the server and comes again). Several messages
// may be pending at once (a batch made durable together); each one's
// delivered record ends its own pending record.
// save() writes the whole list; after it, each message's pending and
// delivered records are appended as lines, so a message costs the same in a
// mailbox of ten as of ten thousand. Read back, later lines win and a line
// a kill cut short is passed over.
class SeenList {
public:
    // SetAside: a message that is left on the server and skipped from then
    // on (too large, or failed the same way in three sessions).
    enum class State { Unknown, Delivered, NotOurs, SetAside };

    // A message about to take its files' names: its key, the length of
    // totalmes.mes before its record is appended, its files.
    struct Pending {
        QByteArray key;
        qint64 totalSize = 0;
        QStringList files;
    };

    explicit SeenList(const QString &path);

    State state(const QByteArray &key) const;
    // Mode 2: looked at and not ours; saved with the next save().
    void markNotOurs(const QByteArray &key);
    // The files of one message are about to take these names, and totalmes.mes
    // is this long before its record is appended. Durable before it returns.
    void begin(const QByteArray &key, qint64 totalSize, const QStringList &files);
    // The same for the messages of a batch, their records appended and made
    // durable together; in the order their records go into totalmes.mes.
    void begin(const QList<Pending> &messages);
    // The message's files are all in place: durable before it returns, and
    // state() says so only once it is.
    void delivered(const QByteArray &key);
    // The same for several messages, with one sync.
    void delivered(const QList<QByteArray> &keys);
    // The message is left on the server and skipped from now on. Durable before it returns.
    void setAside(const QByteArray &key, const QString &reason);
    // One more session in which the message could not be fetched; the number
    // of such sessions so far. Durable before it returns.
    int noteFetchFailure(const QByteArray &key);
    // Forgets what the server no longer holds. known: how many of those
    // keys the list holds, where the caller has counted them (a list that
    // holds no other is then not walked); -1 when not.
    void prune(const QSet<QByteArray> &onServer, qsizetype known = -1);
    // Writes the whole list.
    void save();
    // The same when anything changed it since it was read or written whole
    // (records appended since are folded in): a mailbox that holds nothing
    // new costs no rewrite of a long list.
    void saveIfChanged();

    // The session-start step: the files of the pending messages removed and
    // totalmes.mes cut back to where the first of their records began. One
    // log line; false when nothing was pending.
    static bool RollBackPending(StationCore &station, const QString &path);
    // The same for this list's pending messages (a commit that failed).
    bool rollBack(StationCore &station);

    static QByteArray UidKey(const QByteArray &uid) { return Tagged('U', uid); }
    static QByteArray MessageIdKey(const QByteArray &messageId) { return Tagged('M', messageId); }
    // The Message-ID key from a message's header, else the digest of the whole file.
    static QByteArray KeyOfHeader(const QByteArray &header);
    static QByteArray KeyOfFile(const QString &path);

private:
    // "T text" in one allocation (a listing makes ten thousand of them).
    static QByteArray Tagged(char tag, const QByteArray &text);
    void load();
    void readLine(const QByteArray &line);
    // Appends a record and flushes it to disk (the whole list first when
    // this list has not been written yet).
    void append(const QByteArray &lines);
    static QByteArray PendingLine(const Pending &pending);
    void removePending(const QByteArray &key);

    QString path_;
    QHash<QByteArray, State> entries_;
    QHash<QByteArray, int> failures_; // sessions in which the message could not be fetched
    QList<Pending> pending_;          // in the order of their records
    bool written_ = false;            // saved whole by this object: records may be appended
    bool changed_ = false;            // holds what the file does not
};

// The seen-list of a station.
QString SeenListPath(const StationCore &station);

} // namespace zorvik
