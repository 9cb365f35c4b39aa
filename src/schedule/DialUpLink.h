#pragma once

#include "platform/DialUp.h"
#include "schedule/SchedulerState.h"

namespace zorvik {

class Station;

// The dial-up component's events, as the window handles them: status texts,
// log and connect-log lines, DialError and Online.
class DialUpHandlers : public DialUpEvents {
public:
    DialUpHandlers(Station &station, SchedulerState &state) : s(station), link(state) {}
    void dialUpDialing() override;                                   // DialUp1Dialing
    void dialUpConnected() override;                                 // DialUp1Connect
    void dialUpNotConnected(int code, const QString &text) override; // DialUp1NotConnected
    void dialUpError(int code, const QString &text) override;        // DialUp1Error

private:
    Station &s;
    SchedulerState &link;
};

// One reported connection: Online follows its status; while the link is not
// permanent, a connection without status or the first one while a hang-up is
// requested is hung up.
void DialUp1ActiveConnection(Station &station, SchedulerState &link, const ActiveConnection &connection);

// The one-second connection watch: Online and panel 0 from the active
// connections; a listing failure beeps and says "GETCONNECTIONS ERROR!" in the memo.
void WatchConnections(Station &station, SchedulerState &link);

// After the transfer (and when GO refuses): a link the system dialled is hung up.
void HangUpDialUp(Station &station, SchedulerState &link);

// The exit command's hang-up of the program's own connection.
void HangUpOwnConnection(Station &station);

// The entries for the AutoDIAL tab and the one to select (-1: none).
struct DialUpEntryList {
    QStringList names;
    int selected = -1;
};
DialUpEntryList DialUp1EntryGet(Station &station);

// The dial of the configured entry.
void Dial(Station &station);

} // namespace zorvik
