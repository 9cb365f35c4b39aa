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
    s.Online = false;
}

void DialUpHandlers::dialUpError(int, const QString &text)
{
    const QString failed = QStringLiteral("Error occured when trying to Dial in.");
    WriteLog(s, text);
    WriteLog(s, failed);
    WriteConnectLog(s, text);
    WriteConnectLog(s, failed);
    s.view.setStatusPanel(1, failed);
    s.DialError = true;
    s.Online = false;
}

void DialUp1ActiveConnection(Station &s, const ActiveConnection &connection)
{
    if (connection.status == QStringLiteral("Connected")) {
        s.Online = true;
        s.view.setStatusPanel(0, QStringLiteral("ONLINE"));
    } else {
        s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
        s.Online = false;
    }
    if (!s.PermanentLink && (connection.status.isEmpty() || s.HangUpRequested)) {
        WriteConnectLog(s, QStringLiteral("Disconnecting Dialup connections..."));
        s.HangUpRequested = false;
        s.dialUp->hangUp(connection.handle);
        s.DialPending = false;
    }
    s.view.processEvents();
}

namespace {

void ListActiveConnections(Station &s)
{
    for (const ActiveConnection &connection : s.dialUp->activeConnections())
        DialUp1ActiveConnection(s, connection);
}

} // namespace

void Timer2Timer(Station &s)
{
    s.Online = false;
    try {
        ListActiveConnections(s);
        const bool permanentOn = s.ConTypeChoice == 1 && s.UseAutoDialChoice == 0;
        s.view.setStatusPanel(0, s.Online || permanentOn ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    } catch (const std::exception &) {
        s.shell.beep();
        s.view.addMemoLine(QStringLiteral("GETCONNECTIONS ERROR!"));
    }
    s.view.processEvents();
}

void HangUpDialUp(Station &s)
{
    if (!s.Online || !s.MainSettingsRead || s.PermanentLink)
        return;
    WriteLog(s, QStringLiteral("Disconnecting Dialup"));
    s.HangUpRequested = true;
    ListActiveConnections(s);
    s.HangUpRequested = false;
    s.Online = false;
    s.view.setStatusPanel(0, QStringLiteral("OFFLINE"));
}

void HangUpOwnConnection(Station &s)
{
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
