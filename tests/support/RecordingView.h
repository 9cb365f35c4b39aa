#pragma once

#include "core/View.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <deque>
#include <functional>

namespace zorvik::test {

// A View that remembers what the engine showed and answers questions from a
// script (No / Cancel once the script is empty).
class RecordingView : public View {
public:
    QStringList memo;
    QStringList status[2];
    QList<int> progress;
    QStringList questions;
    QList<QPair<MessageKind, QString>> messages;
    QList<Page> pagesShown;
    QList<Page> refreshed;
    std::deque<bool> answers;
    int eventRuns = 0;
    // "STATUS LINE" of each session that ended.
    QStringList outcomes;
    // What comes in while a session works, as a timer tick or a click would:
    // runs inside processEvents and at each log entry, the moments a test
    // takes for "while the session runs".
    std::function<void()> onEvents;
    int logEntries = 0;

    void addMemoLine(const QString &line) override { memo.append(line); }
    void clearMemo() override { memo.clear(); }
    void setStatusPanel(int panel, const QString &text) override { status[panel == 0 ? 0 : 1].append(text); }
    void setProgress(int percent) override { progress.append(percent); }
    void processEvents() override
    {
        ++eventRuns;
        if (onEvents)
            onEvents();
    }
    bool askYesNo(const QString &question) override { return answer(question); }
    bool askOkCancel(const QString &text) override { return answer(text); }
    void showMessage(MessageKind kind, const QString &text) override { messages.append({kind, text}); }
    void showPage(Page page) override { pagesShown.append(page); }
    void settingsChanged(Page page) override { refreshed.append(page); }
    void logEntry(const QString &) override
    {
        ++logEntries;
        if (onEvents)
            onEvents();
    }
    void sessionOutcome(const QString &line, int exitStatus) override
    {
        outcomes.append(QString::number(exitStatus) + QLatin1Char(' ') + line);
    }

private:
    bool answer(const QString &question)
    {
        questions.append(question);
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

} // namespace zorvik::test
