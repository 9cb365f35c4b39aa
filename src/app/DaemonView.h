#pragma once

#include "core/QuietView.h"

namespace zorvik {

// The view of a run without a window: log entries go to standard output
// (with journal priorities under systemd), message boxes to standard error;
// questions are answered No / Cancel and say so.
class DaemonView final : public QuietView {
public:
    void processEvents() override;
    bool askYesNo(const QString &question) override;
    bool askOkCancel(const QString &text) override;
    void showMessage(MessageKind kind, const QString &text) override;
    void logEntry(const QString &message) override;
};

} // namespace zorvik
