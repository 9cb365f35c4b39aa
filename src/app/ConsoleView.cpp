/*
 * Turns view calls into lines on the standard streams, each with a journal priority. Boxes and
 * questions go to standard error whatever the mode, while passLogOn_ decides whether log entries
 * are printed and which stream gets the outcome. One flag is carried from each log entry to the
 * next, so entries must arrive in their logged order.
 */
#include "app/ConsoleView.h"

#include "app/Journal.h"
#include "platform/Failure.h"
#include "session/SessionReport.h"

#include <QCoreApplication>

#include <unistd.h>

namespace zorvik {

ConsoleView::ConsoleView(bool passLogOn, const QString &boxPrefix) : passLogOn_(passLogOn), boxPrefix_(boxPrefix) {}

void ConsoleView::processEvents()
{
    QCoreApplication::processEvents();
}

bool ConsoleView::askYesNo(const QString &question)
{
    PrintLogText(stderr, boxPrefix_ + question + QStringLiteral(" (answered No: no one to ask)"), JournalWarning);
    return false;
}

bool ConsoleView::askOkCancel(const QString &text)
{
    PrintLogText(stderr, boxPrefix_ + text + QStringLiteral(" (answered Cancel: no one to ask)"), JournalWarning);
    return false;
}

void ConsoleView::showMessage(MessageKind kind, const QString &text)
{
    PrintLogText(stderr, boxPrefix_ + text,
                 kind == MessageKind::Error     ? JournalError
                 : kind == MessageKind::Warning ? JournalWarning
                                                : JournalInfo);
}

void ConsoleView::logEntry(const QString &message)
{
    // The flag still describes the previous entry here, so it must be read before the next line
    // sets it anew. After "Exception Error!" the reason is printed as an error, and the entry
    // after that is judged by its own text again.
    const int priority = reasonFollows_ ? JournalError : PriorityOf(message);
    reasonFollows_ = message.endsWith(QStringLiteral("Exception Error!"));
    if (passLogOn_)
        PrintLogText(stdout, message, priority);
}

void ConsoleView::sessionOutcome(const QString &outcomeLine, int exitStatus)
{
    if (passLogOn_) {
        PrintLogText(stdout, outcomeLine, OutcomePriority(exitStatus));
        return;
    }
    if (exitStatus == ExitDone && !::isatty(STDERR_FILENO) && !JournalWanted(stderr))
        return;
    PrintLogText(stderr, outcomeLine, OutcomePriority(exitStatus));
}

} // namespace zorvik
