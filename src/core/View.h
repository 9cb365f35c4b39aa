#pragma once

#include <QString>

namespace zorvik {

enum class Page { Status, Settings, Export, Import, AutoDial, Report, Extra };

enum class MessageKind { Information, Warning, Error };

// Everything the engine needs from the window. The main window implements it
// with widgets, a command-line run without a display prints the boxes to
// standard error, and tests record the calls.
class View {
public:
    virtual ~View() = default;

    virtual void addMemoLine(const QString &line) = 0;
    virtual void clearMemo() = 0;
    // Panel 0 is the connection state, panel 1 the current activity.
    virtual void setStatusPanel(int panel, const QString &text) = 0;
    virtual void setProgress(int percent) = 0;
    // Lets pending window events run (repaint, timers, clicks).
    virtual void processEvents() = 0;
    // A confirmation with Yes and No; true for Yes.
    virtual bool askYesNo(const QString &question) = 0;
    // An information box with OK and Cancel; true for OK.
    virtual bool askOkCancel(const QString &text) = 0;
    virtual void showMessage(MessageKind kind, const QString &text) = 0;
    virtual void showPage(Page page) = 0;
    // The settings shown on that page changed in the station; refill its fields.
    virtual void settingsChanged(Page page) = 0;
    // A log entry was written (zorvik.log); a run without a window passes it
    // on to the journal.
    virtual void logEntry(const QString &message) { (void)message; }
    // A session ended; the line says how ("session ended: done (0): sent 3,
    // received 5"). A run without a window tells monitoring: standard error
    // for a one-shot run, the journal for the daemon.
    virtual void sessionOutcome(const QString &outcomeLine, int exitStatus)
    {
        (void)outcomeLine;
        (void)exitStatus;
    }
};

} // namespace zorvik
