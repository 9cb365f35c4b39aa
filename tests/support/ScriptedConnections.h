#pragma once

#include "platform/ConnectionFactory.h"
#include "support/ScriptedTransport.h"

#include <deque>

namespace zorvik::test {

// A connection factory for transcript tests: each client it hands out talks
// to the next scripted transport of its protocol. A stage that opens one
// connection more than the test gave a script for fails the test.
class ScriptedConnections : public ConnectionFactory {
public:
    // The transports in the order the clients are asked for; they stay here,
    // so the test reads their transcripts after the stage.
    std::deque<ScriptedTransport> smtp;
    std::deque<ScriptedTransport> pop3;
    std::deque<ScriptedTransport> imap;
    int smtpOpened = 0;
    int pop3Opened = 0;
    int imapOpened = 0;

    std::unique_ptr<SmtpClient> smtpClient(SmtpEvents &events) override;
    std::unique_ptr<Pop3Client> pop3Client(Pop3Events &events) override;
    std::unique_ptr<ImapClient> imapClient(ImapEvents &events) override;
};

// Real SMTP and POP3 connections; the IMAP client talks over the one
// transport the test gives (a real channel that records, or one that breaks
// at a chosen command), so a stage or watch runs against the real server.
class ImapOverTransport : public ConnectionFactory {
public:
    explicit ImapOverTransport(LineTransport &transport) : transport_(transport) {}

    std::unique_ptr<SmtpClient> smtpClient(SmtpEvents &events) override;
    std::unique_ptr<Pop3Client> pop3Client(Pop3Events &events) override;
    std::unique_ptr<ImapClient> imapClient(ImapEvents &events) override;

private:
    LineTransport &transport_;
};

} // namespace zorvik::test
