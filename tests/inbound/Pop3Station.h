#pragma once

#include "support/ScriptedServer.h"
#include "support/TestStation.h"

#include <QDir>

namespace zorvik::test {

// A station that fetches from a scripted POP3 server as alice, in the given
// download mode, with its mes and atm folders made.
struct Pop3Station : TestStation {
    ScriptedServer server{"+OK scripted POP3 ready\r\n"};
    Pop3Script script;

    explicit Pop3Station(int mode = 1)
    {
        script.attach(server);
        QDir().mkpath(path(QStringLiteral("mes")));
        QDir().mkpath(path(QStringLiteral("atm")));
        Station &s = station;
        s.PopHost = QStringLiteral("127.0.0.1");
        s.PopPort = QString::number(server.port());
        s.UserId = QStringLiteral("alice");
        s.Password = QStringLiteral("secret-pw");
        s.SysopCall = QStringLiteral("ZX1ABC");
        s.BbsCall = QStringLiteral("ZX3ABC");
        s.DownloadMode = ChoiceAtPosition<DownloadChoice>(mode);
    }
};

} // namespace zorvik::test
