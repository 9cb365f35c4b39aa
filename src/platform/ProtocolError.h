#pragma once

#include "platform/Failure.h"

namespace zorvik {

// A failure of a mail protocol: no connection, a refusal, a time-out, a bad
// certificate. The text is the one the logs show. Unless told otherwise it is
// temporary: the next session tries again.
class ProtocolError : public Failure {
public:
    explicit ProtocolError(const QString &text, FailureKind kind = FailureKind::Temporary, int replyCode = 0,
                           const QString &replyText = QString())
        : Failure(kind, text, replyCode, replyText)
    {
    }

    // The failure is one message's own: it passed the size it announced, the
    // maximum message size or its deadline. The same message fails the same
    // way again; the messages behind it need not.
    bool pastBound() const { return pastBound_; }
    ProtocolError &markPastBound()
    {
        pastBound_ = true;
        return *this;
    }

private:
    bool pastBound_ = false;
};

} // namespace zorvik
