#include "app/ConsoleView.h"

#include "app/Journal.h"

#include <QCoreApplication>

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
    if (passLogOn_)
        PrintLogText(stdout, message, PriorityOf(message));
}

} // namespace zorvik
