#pragma once

#include "platform/MessageBounds.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace zorvik {

class ProtocolError;
class SeenList;
class StationCore;
struct ExtraSettings;
struct RunningSession;

// A message past one of its bounds reconnects and goes on with the next; so
// often at most in one session.
constexpr int MaxReconnects = 3;
// In this many sessions a message fails the same way before it is set aside.
constexpr int SessionsBeforeSetAside = 3;

// The bounds of a message fetched into the work folder: the size the server
// listed for it (-1: none), the maximum message size, the free-space reserve.
MessageBounds BoundsOfMessage(const ExtraSettings &extra, const QString &workDir, qint64 listed);

// True when the server's size for the message is past the maximum message size.
bool OverMaximum(const ExtraSettings &extra, qint64 listed);

// A message larger than the maximum by what the server says is never
// fetched: its header goes to held/ with the reason and it is set aside.
// which names it in the log ("Message# 3"), protocol in the session's
// history ("POP3").
void HoldOverMaximum(StationCore &station, const ExtraSettings &extra, RunningSession &session, SeenList &seen,
                     const QByteArray &key, const QByteArray &header, qint64 listed, const QString &which,
                     const char *protocol);

// One more session in which the message failed past a bound of its own (a
// broken connection may be the network's and counts for nothing); in the
// third it is set aside, listed as held on the server. True then.
bool NoteFailedFetch(StationCore &station, RunningSession &session, SeenList &seen, const QByteArray &key,
                     const QByteArray &header, const ProtocolError &failure);

// Runs pass over the mailbox until one ends. A pass cut off inside a message
// (inMessage: past a bound of its own, or the connection lost or silent in
// it; not an answer of the server's) hands its failure to skip, which
// connects again, and starts anew: the mails behind it need not wait. So
// MaxReconnects times at most; any other failure ends it.
void PassesSkippingFailedMessages(const std::function<void()> &pass, const std::function<bool()> &inMessage,
                                  const std::function<void(const ProtocolError &)> &skip);

} // namespace zorvik
