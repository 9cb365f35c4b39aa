#pragma once

#include "core/RunningSession.h"
#include "core/View.h"
#include "platform/ImapClient.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"

namespace zorvik {

// What the mail server is doing goes to the second status panel, whichever
// protocol the receive speaks.
class ReceiveStatusToPanel final : public Pop3Events, public ImapEvents {
public:
    explicit ReceiveStatusToPanel(View &view) : view_(view) {}
    void pop3Status(const QString &text) override { show(text); }
    void imapStatus(const QString &text) override { show(text); }

private:
    void show(const QString &text)
    {
        view_.setStatusPanel(1, text);
        view_.processEvents();
    }

    View &view_;
};

// The session's history names the protocol whose server failed ("POP3", "IMAP").
inline void NoteReceiveFailure(RunningSession &session, const char *protocol, const ProtocolError &failure)
{
    session.noteFailure(failure.kind(), QLatin1String(protocol) + QStringLiteral(": ") + failure.text());
}

} // namespace zorvik
