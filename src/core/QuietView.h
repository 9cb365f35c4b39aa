#pragma once

#include "core/View.h"

namespace zorvik {

// The view of a run without a window: it shows nothing and answers every
// question No / Cancel. Such runs override what they pass on (message boxes
// to standard error, log entries to the journal).
class QuietView : public View {
public:
    void addMemoLine(const QString &) override {}
    void clearMemo() override {}
    void setStatusPanel(int, const QString &) override {}
    void setProgress(int) override {}
    void processEvents() override {}
    bool askYesNo(const QString &) override { return false; }
    bool askOkCancel(const QString &) override { return false; }
    void showMessage(MessageKind, const QString &) override {}
    void showPage(Page) override {}
    void settingsChanged(Page) override {}
};

} // namespace zorvik
