#pragma once

#include "platform/ImapClient.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"

#include <memory>

namespace zorvik {

// Where the stages get their mail-server clients from: part of the station's
// outside world, beside Shell and Clock. The program's factory gives clients
// on real connections (LineChannel); a test gives one whose clients talk to
// scripted transports, so a whole send or receive stage runs by transcript
// without a server. Each client is new and not yet connected.
class ConnectionFactory {
public:
    virtual ~ConnectionFactory() = default;

    virtual std::unique_ptr<SmtpClient> smtpClient(SmtpEvents &events) = 0;
    virtual std::unique_ptr<Pop3Client> pop3Client(Pop3Events &events) = 0;
    // Asked for from the thread that uses the client (the push watch has one
    // of its own).
    virtual std::unique_ptr<ImapClient> imapClient(ImapEvents &events) = 0;
};

// Clients on real TCP/TLS connections.
class NetworkConnections final : public ConnectionFactory {
public:
    std::unique_ptr<SmtpClient> smtpClient(SmtpEvents &events) override;
    std::unique_ptr<Pop3Client> pop3Client(Pop3Events &events) override;
    std::unique_ptr<ImapClient> imapClient(ImapEvents &events) override;
    static NetworkConnections &instance();
};

} // namespace zorvik
