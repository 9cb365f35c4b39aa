#pragma once

#include "core/DialUpLink.h"
#include "core/Station.h"
#include "schedule/Scheduler.h"
#include "core/View.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace zorvik {

class TabAutoDial;
class TabExport;
class TabExtra;
class TabImport;
class TabReport;
class TabSettings;
class TabStatus;

// The one window of the program: seven tabs, the command row, the progress
// bar, the status bar, the menu and the tray icon. It is also the engine's View.
class TForm1 : public QMainWindow, public View {
    Q_OBJECT
public:
    // headless: no display; message boxes go to standard error and never wait.
    TForm1(const QStringList &arguments, bool headless, Clock &clock = SystemClock::instance(),
           Shell &shell = SystemShell::instance(), SecretStore &secrets = SodiumSecretStore::instance(),
           DialUp *dialUp = nullptr);
    ~TForm1() override;

    Station &station() { return station_; }

    // The start-up sequence.
    void FormCreate();
    // The exit command; asks first unless the program runs from the command line.
    void ButtonExitClick();
    // The GO! button: one session; a command-line run ends afterwards.
    void GOClick();
    void ButtonHideClick();
    void WinTaskbar1Click();
    // Another tab was selected: it reloads what it shows.
    void PageControl1Change();
    void ButtonLogClick();
    void ButtonIncludeClick();
    void Button5Click();
    void Manual1Click();
    void Button3Click();
    void Button4Click();
    void About1Click();
    void Credits1Click();
    void ButtonNewDialupClick();
    // The two one-second timers: the scheduler and the connection watch.
    void Timer1Timer();
    void Timer2Timer();
    Scheduler &scheduler() { return scheduler_; }
    Page currentPage() const;

    // Set once the exit command has decided to end the process.
    bool exitRequested() const { return exitRequested_; }
    int exitCode() const { return station_.ExitStatus; }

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
    QPushButton *GO;
    QPushButton *ButtonHide;
    QPushButton *ButtonLog;
    QPushButton *Button5;
    QPushButton *ButtonExit;
    QProgressBar *ProgressBar1;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel[2];
    QMenuBar *MainMenu1;
    QSystemTrayIcon *WinTaskbar1;
    QTimer *Timer1;
    QTimer *Timer2;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCommandRow(QWidget *central);
    void buildMenu();
    void buildTray();
    void requestExit();
    QWidget *pageWidget(Page page) const;

    void fillDialUpEntries();

    bool headless_;
    bool exitRequested_ = false;
    bool dialledAtStartUp_ = false;
    std::unique_ptr<DialUp> ownDialUp_;
    Station station_;
    DialUpHandlers dialUpHandlers_{station_};
    Scheduler scheduler_;
};

} // namespace zorvik
