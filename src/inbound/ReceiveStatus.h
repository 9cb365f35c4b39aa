#pragma once

#include "config/Station.h"
#include "core/RunningSession.h"
#include "platform/ImapClient.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"

namespace zorvik {

// What the mail server is doing goes to the second status panel, whichever
// protocol the receive speaks.
class ReceiveStatusToPanel final : public Pop3Events, public ImapEvents {
public:
    explicit ReceiveStatusToPanel(Station &s) : s_(s) {}
    void pop3Status(const QString &text) override { show(text); }
    void imapStatus(const QString &text) override { show(text); }

private:
    void show(const QString &text)
    {
        s_.view.setStatusPanel(1, text);
        s_.view.processEvents();
    }

    Station &s_;
};

// The session's history names the protocol whose server failed ("POP3", "IMAP").
inline void NoteReceiveFailure(RunningSession &session, const char *protocol, const ProtocolError &failure)
{
    session.noteFailure(failure.kind(), QLatin1String(protocol) + QStringLiteral(": ") + failure.text());
}

} // namespace zorvik
