#pragma once

#include "core/View.h"

namespace zorvik {

// The view of a run without a window: log entries go to standard output
// (with journal priorities under systemd), message boxes to standard error;
// questions are answered No / Cancel and say so.
class DaemonView final : public View {
public:
    void addMemoLine(const QString &) override {}
    void clearMemo() override {}
    void setStatusPanel(int, const QString &) override {}
    void setProgress(int) override {}
    void processEvents() override;
    bool askYesNo(const QString &question) override;
    bool askOkCancel(const QString &text) override;
    void showMessage(MessageKind kind, const QString &text) override;
    void showPage(Page) override {}
    void settingsChanged(Page) override {}
    void logEntry(const QString &message) override;
};

} // namespace zorvik
