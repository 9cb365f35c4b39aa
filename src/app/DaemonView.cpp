/*
 * Prints each call's text straight to a standard stream and keeps no state between calls.
 * Questions return false at once, so a caller never waits for an answer and must cope with a
 * refusal.
 */
#include "app/DaemonView.h"

#include "app/Journal.h"

#include <QCoreApplication>

namespace zorvik {

void DaemonView::processEvents()
{
    QCoreApplication::processEvents();
}

bool DaemonView::askYesNo(const QString &question)
{
    PrintLogText(stderr, question + QStringLiteral(" (answered No: no window)"), JournalWarning);
    return false;
}

bool DaemonView::askOkCancel(const QString &text)
{
    PrintLogText(stderr, text + QStringLiteral(" (answered Cancel: no window)"), JournalWarning);
    return false;
}

void DaemonView::showMessage(MessageKind kind, const QString &text)
{
    PrintLogText(stderr, text,
                 kind == MessageKind::Error     ? JournalError
                 : kind == MessageKind::Warning ? JournalWarning
                                                : JournalInfo);
}

// The priority comes from this entry's text alone; ConsoleView, by contrast, carries an error over
// to the line that follows.
void DaemonView::logEntry(const QString &message)
{
    PrintLogText(stdout, message, PriorityOf(message));
}

} // namespace zorvik
