/*
 * Makes a new client on each request, owned by the caller and reporting to the events object
 * passed in. The factory holds no state, so one shared instance is enough.
 */
#include "platform/ConnectionFactory.h"

namespace zorvik {

std::unique_ptr<SmtpClient> NetworkConnections::smtpClient(SmtpEvents &events)
{
    return std::make_unique<SmtpClient>(events);
}

std::unique_ptr<Pop3Client> NetworkConnections::pop3Client(Pop3Events &events)
{
    return std::make_unique<Pop3Client>(events);
}

std::unique_ptr<ImapClient> NetworkConnections::imapClient(ImapEvents &events)
{
    return std::make_unique<ImapClient>(events);
}

NetworkConnections &NetworkConnections::instance()
{
    static NetworkConnections connections;
    return connections;
}

} // namespace zorvik
