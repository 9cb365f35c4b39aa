#pragma once

#include <QString>

#include <stdexcept>

namespace zorvik {

// What kind of failure ended an operation; the exit status and whether the
// next session simply carries on follow from it.
enum class FailureKind {
    Temporary, // refused, lost or timed-out connection, a 4xx reply, a name not found: try again later
    Permanent, // a 5xx reply for this message or recipient, a refused login: the sysop must act
    Local,     // disk full, permission, a file that cannot be read or written
    Settings,  // a settings file or line that cannot be used
};

// Exit statuses of a command-line run (sendmail's and msmtp's convention).
enum ExitStatus : int {
    ExitDone = 0,       // everything done
    ExitFailed = 1,     // failed for good: something needs the sysop
    ExitRefused = 2,    // refused to start: locks, a waiting mail.in, another ZORVIK running
    ExitSettings = 3,   // a settings file or line cannot be used; nothing was touched
    ExitUsage = 64,     // unknown option or word, no display and no word
    ExitTemporary = 75, // temporary failure: nothing lost, the next session carries on
};

int ExitStatusFor(FailureKind kind);

// Of two exit statuses the one a sysop must see: usage, settings and refusal
// over a failure, a failure over a temporary one, any of them over done.
int MoreSerious(int status, int other);

// The one error value of the session path. The text is the one the log
// shows; a server's reply and a settings file's name and line travel with it.
class Failure : public std::runtime_error {
public:
    Failure(FailureKind kind, const QString &text, int replyCode = 0, const QString &replyText = QString())
        : std::runtime_error(text.toStdString()), kind_(kind), text_(text), replyCode_(replyCode), replyText_(replyText)
    {
    }

    // "FILE:LINE: what is wrong"; line 0 names the whole file.
    static Failure settings(const QString &file, int line, const QString &problem);

    FailureKind kind() const { return kind_; }
    const QString &text() const { return text_; }
    int replyCode() const { return replyCode_; }
    const QString &replyText() const { return replyText_; }
    const QString &file() const { return file_; }
    int line() const { return line_; }
    int exitStatus() const { return ExitStatusFor(kind_); }

    // The kind a server's reply code stands for: 4xx temporary, 5xx permanent.
    static FailureKind kindOfReply(int code)
    {
        return code >= 500 && code < 600 ? FailureKind::Permanent : FailureKind::Temporary;
    }

private:
    FailureKind kind_;
    QString text_;
    int replyCode_ = 0;
    QString replyText_;
    QString file_;
    int line_ = 0;
};

// What a caught exception says, for the log and the screen: a Failure's own
// text, any other exception's what(). The one way to word an exception.
QString TextOf(const std::exception &error);

// Its kind: a Failure's own, any other exception a local failure.
FailureKind KindOf(const std::exception &error);

} // namespace zorvik
