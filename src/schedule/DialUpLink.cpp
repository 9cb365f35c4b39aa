/*
 * Keeps the status panels, the logs and the scheduler's link state in step with the dial-up
 * connection. The DialUpHandlers methods react to dialling events, while WatchConnections and
 * HangUpDialUp go through the active connections and pass each to DialUp1ActiveConnection, which
 * may also hang it up. The hang-up request kept in SchedulerState tells that shared step which of
 * the two was meant.
 */
#include "schedule/DialUpLink.h"

#include "core/Log.h"
#include "config/Station.h"

namespace zorvik {

void DialUpHandlers::dialUpDialing()
{
    s.view.setStatusPanel(1, QStringLiteral("Trying to Dial in"));
}

void DialUpHandlers::dialUpConnected()
{
    s.view.setStatusPanel(1, QStringLiteral("Connected to Internet."));
    WriteConnectLog(s, QStringLiteral("Connected to Internet."));
    s.view.processEvents();
}

void DialUpHandlers::dialUpNotConnected(int, const QString &)
{
    s.view.setStatusPanel(1, QStringLiteral("Not connected."));
    s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
    link.linkDown();
}

void DialUpHandlers::dialUpError(int, const QString &text)
{
    const QString failed = QStringLiteral("Error occured when trying to Dial in.");
    WriteLog(s, text);
    WriteLog(s, failed);
    WriteConnectLog(s, text);
    WriteConnectLog(s, failed);
    s.view.setStatusPanel(1, failed);
    link.dialFailed();
}

void DialUp1ActiveConnection(Station &s, SchedulerState &link, const ActiveConnection &connection)
{
    if (connection.status == QStringLiteral("Connected")) {
        link.linkUp();
        s.view.setStatusPanel(0, QStringLiteral("ONLINE"));
    } else {
        s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
        link.linkDown();
    }
    // A permanent link is never cut here. Otherwise a connection is hung up on request, or without
    // one when its status is empty.
    if (!s.PermanentLink && (connection.status.isEmpty() || link.hangUpRequested())) {
        WriteConnectLog(s, QStringLiteral("Disconnecting Dialup connections..."));
        link.hangUpHandled();
        s.dialUp->hangUp(connection.handle);
        link.stopAwaitingSession();
    }
    s.view.processEvents();
}

namespace {

void ListActiveConnections(Station &s, SchedulerState &link)
{
    for (const ActiveConnection &connection : s.dialUp->activeConnections())
        DialUp1ActiveConnection(s, link, connection);
}

} // namespace

void WatchConnections(Station &s, SchedulerState &link)
{
    // Starts from "down" so that an empty list leaves the link offline; a connected entry sets it
    // up again.
    link.linkDown();
    try {
        ListActiveConnections(s, link);
        // A permanent connection with automatic dialling shows ONLINE even when nothing is listed.
        // Only the panel is affected, not link.online().
        const bool permanentOn = s.ConTypeChoice == LinkType::Permanent && s.UseAutoDialChoice == AutoDialUse::Yes;
        s.view.setStatusPanel(0, link.online() || permanentOn ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    } catch (const std::exception &) {
        s.shell.beep();
        s.view.addMemoLine(QStringLiteral("GETCONNECTIONS ERROR!"));
    }
    s.view.processEvents();
}

void HangUpDialUp(Station &s, SchedulerState &link)
{
    if (!link.online() || !s.MainSettingsRead || s.PermanentLink)
        return;
    WriteLog(s, QStringLiteral("Disconnecting Dialup"));
    // Only this listing hangs up: the request ends with it, also when it fails.
    link.requestHangUp();
    try {
        ListActiveConnections(s, link);
    } catch (...) {
        // A request left standing would make the next WatchConnections hang up, as it runs the
        // same step for each connection.
        link.hangUpHandled();
        throw;
    }
    link.hangUpHandled();
    link.linkDown();
    s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
}

void HangUpOwnConnection(Station &s)
{
    // Unlike HangUpDialUp this does not ask whether the link is online.
    if (!s.MainSettingsRead || s.PermanentLink)
        return;
    WriteLog(s, QStringLiteral("Disconnecting Dialup"));
    s.dialUp->hangUpOwn();
}

DialUpEntryList DialUp1EntryGet(Station &s)
{
    DialUpEntryList list;
    int count = 0;
    int index = 0;
    for (const QString &name : s.dialUp->entries()) {
        list.names.append(name);
        // For entries A, B, C and the name B, count is 1 when B is reached, so index becomes 1. An
        // unknown name leaves index at 0, the first entry; an empty list gives -1 below.
        if (name == s.DialEntryName)
            index = count;
        else
            ++count;
    }
    list.selected = list.names.isEmpty() ? -1 : index;
    return list;
}

void Dial(Station &s)
{
    s.dialUp->dial(s.DialEntryName);
}

} // namespace zorvik
