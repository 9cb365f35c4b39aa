#pragma once

#include "platform/OAuthTokens.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zorvik {

// A command line split into words as a POSIX shell would (quotes and
// backslashes), without any expansion: no variables, no globs, no `…`.
// Nothing, with the reason in error, when it cannot be split or is empty.
std::optional<QStringList> SplitCommandLine(const QString &line, QString &error);

// The token command: a program of the sysop's whose standard output is the
// access token. Run without a shell, standard input closed, for at most
// timeLimitMs; the window's events go on meanwhile. A command that cannot
// start, fails or prints no token is refused for good, its standard error
// in the failure text; one that runs past its time limit is killed and the
// failure is temporary (its provider may be out of reach for now). The token
// is never part of any text.
class TokenCommand final : public AccessTokens {
public:
    TokenCommand(QStringList command, int timeLimitMs);
    AccessToken accessToken(bool fresh) override;
    QString remedy() const override;

private:
    QStringList command_;
    int timeLimitMs_;
};

} // namespace zorvik
