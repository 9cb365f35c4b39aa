#pragma once

#include <QString>

#include <stdexcept>

namespace zorvik {

// A failure of a mail protocol: no connection, a refusal, a time-out, a bad
// certificate. The text is the one the logs show.
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const { return text_; }

private:
    QString text_;
};

} // namespace zorvik
