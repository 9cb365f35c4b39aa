#pragma once

#include "config/MainSettings.h"
#include "config/Partners.h"
#include "core/RunningSession.h"
#include "core/StationCore.h"
#include "inbound/ReceiveStatus.h"
#include "inbound/SeenList.h"
#include "inbound/SignedIds.h"
#include "platform/ConnectionFactory.h"
#include "platform/ProtocolError.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zorvik {

// The login of either receive protocol (Pop3Settings, ImapSettings): both
// speak to the server of zorvik.cfg's POP lines; protocol names the server
// to the OAuth2 settings and in a settings failure.
template <typename Login>
Login ReceiveLoginOf(const MainSettings &main, const QString &protocol, const QString &stationDir)
{
    Login login;
    static_cast<ServerLogin &>(login) = ServerLoginOf(main, main.PopHost, main.PopPort, protocol, stationDir);
    return login;
}

// What a receive stage holds from its start to its end, whichever protocol
// it speaks (Pop3Client with Pop3Settings, ImapClient with ImapSettings).
// It starts in this order: the partners and the signed ids are read before
// connecting (a list that cannot be used stops the stage), the client from
// the station's connection factory reports to the second status panel and
// logs in (a failure is noted in the session under the protocol's name, and
// rises), and the seen-list is read once the server has let us in.
template <typename Client, typename Login>
class ReceiveStage {
public:
    ReceiveStage(StationCore &s, RunningSession &session, const char *protocol, Login login)
        : session_(session),
          protocol_(protocol),
          login_(std::move(login)),
          partners_(ReadPartners(s.AppDir)),
          signedIds_(s.AppDir),
          events_(s.view),
          client_(loggedIn(*s.connections)),
          seen_(SeenListPath(s))
    {
    }

    Client &client() { return *client_; }
    const PartnerList &partners() const { return partners_; }
    SignedIds &signedIds() { return signedIds_; }
    SeenList &seen() { return seen_; }

    // The same login again, for a fetch that goes on over a new connection.
    void reconnect() { client_->connectAndLogin(login_); }

    // Runs the fetch. A protocol failure is noted in the session under the
    // protocol's name; on any failure leave() saves what was looked at and
    // leaves the server as it can, and the failure rises.
    void fetch(const std::function<void()> &run, const std::function<void()> &leave)
    {
        try {
            run();
        } catch (const ProtocolError &failure) {
            NoteReceiveFailure(session_, protocol_, failure);
            leave();
            throw;
        } catch (...) {
            leave();
            throw;
        }
    }

private:
    std::unique_ptr<Client> loggedIn(ConnectionFactory &connections)
    {
        std::unique_ptr<Client> client;
        if constexpr (std::is_same_v<Client, ImapClient>)
            client = connections.imapClient(events_);
        else
            client = connections.pop3Client(events_);
        try {
            client->connectAndLogin(login_);
        } catch (const ProtocolError &failure) {
            NoteReceiveFailure(session_, protocol_, failure);
            throw;
        }
        return client;
    }

    // They start in the order they are declared, which is the stage's order.
    RunningSession &session_;
    const char *const protocol_;
    const Login login_;
    const PartnerList partners_;
    SignedIds signedIds_;
    ReceiveStatusToPanel events_;
    const std::unique_ptr<Client> client_;
    SeenList seen_;
};

} // namespace zorvik
