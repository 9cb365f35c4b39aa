#pragma once

#include "app/ConsoleView.h"
#include "config/Station.h"
#include "core/View.h"
#include "schedule/ScheduleHost.h"
#include "session/SessionState.h"

#include <QMainWindow>

#include <QDateTime>

#include <array>
#include <functional>
#include <optional>
#include <memory>

class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QMenu;

namespace zorvik {

class TabAutoDial;
class TabExport;
class TabExtra;
class TabImport;
class TabReport;
class TabSettings;
class Tab;
class TabStatus;
class InstanceLock;
class UnsavedEdits;
class WaitCue;
class WindowHandOver;

// The one window of the program: seven tabs, the command row, the progress
// bar, the status bar, the menu and the tray icon. It is also the engine's View.
class TForm1 : public QMainWindow, public View {
    Q_OBJECT
public:
    // Made only when it is shown: every run without a window has a view of its own.
    explicit TForm1(const QStringList &arguments, Clock &clock = SystemClock::instance(),
                    Shell &shell = SystemShell::instance(), SecretStore &secrets = SodiumSecretStore::instance(),
                    DialUp *dialUp = nullptr);
    ~TForm1() override;

    Station &station() { return station_; }

    // The start-up sequence.
    void FormCreate();
    // Info -> Open station…: the window moves to the station in dir (made
    // when missing), under its lock. False when another ZORVIK holds it or a
    // session runs.
    bool openStation(const QString &dir);
    void OpenStationClick();
    // The exit command; asks first unless the program runs from the command line.
    void ButtonExitClick();
    // The GO! button: one session; a command-line run ends afterwards.
    void GOClick();
    // The Stop button: the running session ends at its next safe point.
    void ButtonStopClick();
    // Info -> Help: the manual.
    void Help1Click();
    void ButtonHideClick();
    // Start-up with the tray option: hides into the tray once there is one
    // (within the first half minute); without a tray the window stays.
    void hideAtStart();
    void WinTaskbar1Click();
    // Another tab was selected: it reloads what it shows.
    void PageControl1Change();
    void ButtonLogClick();
    void ButtonIncludeClick();
    // BACKUP: opens the backup folder.
    void Button5Click();
    void Manual1Click();
    // Internet Site (Status tab): the manual.
    void Button3Click();
    // Email Author (Status tab): a new mail in the desktop's mail program.
    void Button4Click();
    void About1Click();
    void Credits1Click();
    void ButtonNewDialupClick();
    // The two one-second timers of the schedule host: the scheduler and the connection watch.
    void Timer1Timer();
    void Timer2Timer();
    Scheduler &scheduler() { return host_->scheduler(); }
    Page currentPage() const;

    // Saves the page's settings; the status bar confirms ("EXPORT saved").
    // False when nothing was saved (a field refused, or an error).
    bool savePage(Page page);
    // Throws away the page's edits by reading its settings file again.
    void discardPage(Page page);

    // Whether the desktop has a system tray; tests put their own answer here.
    std::function<bool()> trayAvailable;
    // Shows the tray icon once a tray is there, and brings a hidden window
    // back when the tray goes away. Runs every second.
    void updateTray();
    // A session started by the scheduler runs now: failures open no box.
    bool schedulerSession() const { return schedulerSession_; }
    // The one-line result of the last session ("10:42 sent 3" / "10:42 failed: ...").
    QString lastResult() const { return lastResult_; }

    // Set once the exit command has decided to end the process.
    bool exitRequested() const { return exitRequested_; }
    int exitCode() const { return sessions_.exitStatus(); }
    // The state of this window's sessions (GO, the command line, the scheduler).
    SessionState &sessions() { return sessions_; }
    // The taskicon file asks for the window to start hidden in the tray.
    bool startsInTray() const { return startInTray_; }

    // Runs a handler under the general error report: an error ends the handler
    // and its text is shown.
    void guarded(const std::function<void()> &handler);

    // View
    void addMemoLine(const QString &line) override;
    void clearMemo() override;
    void setStatusPanel(int panel, const QString &text) override;
    void setProgress(int percent) override;
    void processEvents() override;
    bool askYesNo(const QString &question) override;
    bool askOkCancel(const QString &text) override;
    void showMessage(MessageKind kind, const QString &text) override;
    void showPage(Page page) override;
    void settingsChanged(Page page) override;

    QTabWidget *PageControl1;
    TabStatus *tabStatus;
    TabSettings *tabSettings;
    TabExport *tabExport;
    TabImport *tabImport;
    TabAutoDial *tabAutoDial;
    TabReport *tabReport;
    TabExtra *tabExtra;
    std::array<Tab *, 7> tabs_{};
    // Tabs whose Save was pressed while a session ran: they keep their edits
    // and are saved once it has ended.
    QList<Page> savesWaiting_;
    QPushButton *GO;
    QPushButton *ButtonStop;
    QPushButton *ButtonHide;
    QPushButton *ButtonLog;
    QPushButton *Button5;
    QPushButton *ButtonExit;
    QProgressBar *ProgressBar1;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel[2] = {};
    QMenuBar *MainMenu1;
    QSystemTrayIcon *WinTaskbar1 = nullptr;
    QMenu *TrayMenu = nullptr;
    QTimer *Timer1;
    QTimer *Timer2;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCommandRow(QWidget *central);
    void buildMenu();
    void buildTray();
    void wireSaveButtons();
    void requestExit();
    // Size and place of the window, kept in the station's window.ini.
    void restoreWindowPlace();
    void saveWindowPlace();
    // The tab of each page, in the order of Page.
    Tab *pageWidget(Page page) const;
    // After every session: panels, history strip, tray tooltip and, for a
    // failed scheduled session, a tray notification.
    void sessionEnded();
    void showLinkState();
    // With fixed AutoDIAL times: "Next GO! at 12:30" while no session runs.
    void showNextFixedTime();
    void updateTrayToolTip();
    // The Status tab's notice: an IMPORT left undone, and what to do about
    // the last session's failure.
    void refreshNotice();
    // Every settings file read again and shown in its tab (after a restore).
    void reloadSettings();
    // The summary, read again from the station's files.
    void refreshSummary();
    // The page the user left had unsaved edits: Save / Discard / Cancel.
    void pageChanging(int index);
    void firstRunCheck();
    // A log opened in the program itself when no desktop application opens it.
    void openLog(const QString &name);
    void openOrNamePath(const QString &path, const QString &what);

    void fillDialUpEntries();
    // What the window does once a session has ended, however it was started.
    void afterSession(SessionOutcome outcome);
    // A command-line run whose start-up dial was given up ends instead of waiting for ever.
    void endGivenUpCommandLineRun();

    // A scheduled session's questions are answered as a run without a window answers them.
    ConsoleView console_{false, QStringLiteral("ZORVIK: ")};
    bool exitRequested_ = false;
    bool schedulerSession_ = false;
    bool exitAfterSession_ = false;
    bool hiddenToTray_ = false;
    int shownIndex_ = 0;
    int startHiddenTicks_ = 0;
    QString lastResult_;
    std::unique_ptr<UnsavedEdits> unsaved_;
    // A session starts or has ended: GO!, Stop and the wait cues follow.
    void sessionRuns(bool runs);
    // The wait cue's text stands in the status line instead of the activity.
    void showCue(const QString &text, bool busy);

    // A session the sysop started ends with one box for whatever failed in
    // it, with what to do: the boxes and failure lines of its run are held.
    void endOfSessionBox();
    bool sysopSession_ = false;
    QStringList heldBoxes_;
    QStringList failureLines_;
    QString failureStage_;

    // Before a folder becomes a station: the home folder or one with other
    // files asks first. False when the sysop chose to quit.
    bool settleStationAtStart();
    // Clears what the last station's settings left and starts up in dir.
    bool startUpIn(const QString &dir);
    std::unique_ptr<InstanceLock> stationLock_;
    WindowHandOver *handOver_ = nullptr;

    WaitCue *waitCue_ = nullptr;
    QString cue_;      // shown in place of the activity while not empty
    QString activity_; // the latest activity, shown again after the cue
    bool dialledAtStartUp_ = false;
    bool startInTray_ = false;
    Station station_;
    SessionState sessions_;
    ScheduleHost *host_;
};

// The next fixed AutoDIAL time after now, when the station uses fixed times.
std::optional<QDateTime> NextFixedTime(const Station &station, const QDateTime &now);

// The tab captions without their mnemonic marks.
QString PageName(Page page);
// The window's title: the program and the station directory it works in.
QString StationTitle(const QString &stationDir);

} // namespace zorvik
