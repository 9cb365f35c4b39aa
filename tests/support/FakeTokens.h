#pragma once

#include "platform/OAuthTokens.h"
#include "platform/ProtocolError.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace zorvik::test {

// Access tokens handed out in turn: "tok1", then "tok2" for each fresh one
// asked for, and so on. Records whether each request wanted a fresh token;
// fails with the given failure instead where one is set.
class FakeTokens : public AccessTokens {
public:
    QList<bool> requests; // fresh, per request
    std::optional<Failure> failure;

    AccessToken accessToken(bool fresh) override
    {
        requests.append(fresh);
        if (failure)
            throw *failure;
        if (fresh || current_ == 0)
            ++current_;
        return {QStringLiteral("tok%1").arg(current_), {}};
    }
    QString remedy() const override { return QStringLiteral("sign in again"); }

private:
    int current_ = 0;
};

} // namespace zorvik::test
