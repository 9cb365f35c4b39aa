/*
 * Connects mail clients to transports or connections picked by the test. In ScriptedConnections
 * each protocol has its own deque and counter, and Next pairs the two, so the order of requests
 * decides which script a client gets. ImapOverTransport replaces IMAP alone and passes the other
 * two on to NetworkConnections.
 */
#include "support/ScriptedConnections.h"

#include <gtest/gtest.h>

namespace zorvik::test {

namespace {

// The next transport of the list; one the test did not script plays a server
// that says nothing, after the test is marked failed.
ScriptedTransport &Next(std::deque<ScriptedTransport> &transports, int &opened, const char *protocol)
{
    if (size_t(opened) >= transports.size()) {
        ADD_FAILURE() << "the stage opened " << protocol << " connection " << opened + 1 << ", the test scripted "
                      << transports.size();
        // The empty script makes the first read run into a time limit. Appending to a deque leaves
        // references to its elements valid, so clients handed out earlier keep their transports.
        transports.emplace_back(QStringList{});
    }
    return transports[size_t(opened++)];
}

} // namespace

std::unique_ptr<SmtpClient> ScriptedConnections::smtpClient(SmtpEvents &events)
{
    return std::make_unique<SmtpClient>(events, Next(smtp, smtpOpened, "SMTP"));
}

std::unique_ptr<Pop3Client> ScriptedConnections::pop3Client(Pop3Events &events)
{
    return std::make_unique<Pop3Client>(events, Next(pop3, pop3Opened, "POP3"));
}

std::unique_ptr<ImapClient> ScriptedConnections::imapClient(ImapEvents &events)
{
    return std::make_unique<ImapClient>(events, Next(imap, imapOpened, "IMAP"));
}

std::unique_ptr<SmtpClient> ImapOverTransport::smtpClient(SmtpEvents &events)
{
    return NetworkConnections::instance().smtpClient(events);
}

std::unique_ptr<Pop3Client> ImapOverTransport::pop3Client(Pop3Events &events)
{
    return NetworkConnections::instance().pop3Client(events);
}

std::unique_ptr<ImapClient> ImapOverTransport::imapClient(ImapEvents &events)
{
    return std::make_unique<ImapClient>(events, transport_);
}

} // namespace zorvik::test
