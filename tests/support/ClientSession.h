#pragma once

#include "platform/Failure.h"
#include "support/ScriptedTransport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace zorvik::test {

// A mail client (POP3, IMAP) logged in over a scripted transport, for the
// clients' own tests: the first failure is kept and the steps after it are
// not run; fetched messages go to files of their own in a fresh folder.
template <typename Client, typename Events>
struct ScriptedClientSession {
    Events events;
    ScriptedTransport transport;
    std::optional<Failure> failure;
    QTemporaryDir dir;
    Client client{events, transport};

    template <typename Settings>
    ScriptedClientSession(const QStringList &script, const Settings &settings) : transport(script)
    {
        attempt([&] { client.connectAndLogin(settings); });
    }
    // Runs the steps while no failure has struck.
    void run(const std::function<void(Client &)> &steps)
    {
        if (!failure)
            attempt([&] { steps(client); });
    }
    QString file(int n) const { return dir.filePath(QStringLiteral("m%1.eml").arg(n)); }
    QByteArray read(int n) const
    {
        QFile f(file(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    std::string why() const { return failure ? failure->text().toStdString() : std::string(); }

private:
    void attempt(const std::function<void()> &step)
    {
        try {
            step();
        } catch (const Failure &error) {
            failure = error;
        }
    }
};

} // namespace zorvik::test
