#pragma once

#include "core/QuietView.h"

namespace zorvik {

// The one view of every run without a window (the daemon, a command-line
// session, the tool commands): message boxes go to standard error, with
// journal priorities under systemd, and questions are answered No / Cancel
// and say so. Nothing here needs a display.
class ConsoleView final : public QuietView {
public:
    // passLogOn: log entries also go to standard output (the daemon's
    // journal); boxPrefix stands before each box's text ("zorvik: ").
    explicit ConsoleView(bool passLogOn = false, const QString &boxPrefix = {});

    void processEvents() override;
    bool askYesNo(const QString &question) override;
    bool askOkCancel(const QString &text) override;
    void showMessage(MessageKind kind, const QString &text) override;
    void logEntry(const QString &message) override;
    // The daemon tells the journal on standard output; a one-shot session
    // says it on standard error, where cron mails it: every failure, and a
    // session that is done only to a terminal or the journal.
    void sessionOutcome(const QString &outcomeLine, int exitStatus) override;

private:
    // The line after an "... Exception Error!" line is its reason: it is
    // told at the same priority.
    bool reasonFollows_ = false;
    bool passLogOn_;
    QString boxPrefix_;
};

} // namespace zorvik
