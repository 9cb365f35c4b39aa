/*
 * Builds the main window and ties its tabs, buttons, menu and tray to one Station and to the
 * scheduler's host. The constructor makes and connects the widgets; FormCreate then settles the
 * station directory, runs the shared start-up steps and starts the host, so it must be called
 * after construction. Handlers mostly run through guarded(). Tab changes and saves go through
 * pageChanging and savePage, which track unsaved edits and put off saves while a session runs.
 * Switching stations goes through openStation, which changes the lock, the current directory and
 * the settings in that order.
 */
#include "app/TForm1.h"

#include "app/AccessibleChoiceList.h"
#include "app/AppIcon.h"
#include "app/Commands.h"
#include "app/HistoryStrip.h"
#include "app/InstanceLock.h"
#include "app/StationChoice.h"
#include "app/WindowHandOver.h"
#include "app/StatusCommand.h"
#include "app/Startup.h"
#include "app/TabAutoDial.h"
#include "app/TabExport.h"
#include "app/TabExtra.h"
#include "app/TabImport.h"
#include "app/TabReport.h"
#include "app/TabSettings.h"
#include "app/TabStatus.h"
#include "app/UnsavedEdits.h"
#include "app/WaitCue.h"
#include "app/Widgets.h"
#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportChoice.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "platform/Advice.h"
#include "session/GoSession.h"
#include "session/SessionHistory.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <iterator>

namespace zorvik {

namespace {

// The window's smallest size, that of the classic fixed window: below the
// menu the client area is 410 x 309.
constexpr int ClientWidth = 410;
constexpr int ClientHeight = 309;

// The tabs in the window's order, each with its caption and mnemonic
// (Alt+letter), unique in the window.
struct PageEntry {
    Page page;
    const char *caption;
};
// The order here is the order on screen. It does not have to match the numeric order of Page,
// which pageWidget uses as an index.
constexpr PageEntry PageTable[] = {{Page::Status, "Stat&us"}, {Page::Settings, "Sett&ings"}, {Page::Export, "EXP&ORT"},
                                   {Page::Import, "I&MPORT"}, {Page::AutoDial, "&AutoDIAL"}, {Page::Report, "&REPORT"},
                                   {Page::Extra, "E&XTRA"}};

// Derived from PageTable at compile time, so loops over the pages cover exactly the tabs that have
// a caption.
constexpr auto Pages = [] {
    std::array<Page, std::size(PageTable)> pages{};
    for (std::size_t n = 0; n < pages.size(); ++n)
        pages[n] = PageTable[n].page;
    return pages;
}();

QString PageCaption(Page page)
{
    for (const PageEntry &entry : PageTable)
        if (entry.page == page)
            return QString::fromLatin1(entry.caption);
    return QString();
}

} // namespace

// Shortens the home folder to "~": with home /home/op, /home/op/bbs is shown as ~/bbs. The
// separator in the prefix test keeps /home/op2 from being taken for a folder inside home.
QString StationTitle(const QString &stationDir)
{
    QString shown = QDir::toNativeSeparators(stationDir);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    if (shown == home)
        shown = QStringLiteral("~");
    else if (shown.startsWith(home + QDir::separator()))
        shown = QStringLiteral("~") + shown.mid(home.size());
    // The station first: a window manager shortens a long title in its middle.
    return QStringLiteral("ZORVIK - station %1 - FBB <> Email Forward Build #297").arg(shown);
}

// Drops the mnemonic mark for use in messages: "EXP&ORT" becomes "EXPORT".
QString PageName(Page page)
{
    return PageCaption(page).remove(QLatin1Char('&'));
}

TForm1::TForm1(const QStringList &arguments, Clock &clock, Shell &shell, SecretStore &secrets, DialUp *dialUp)
    : unsaved_(std::make_unique<UnsavedEdits>()),
      station_(*this, clock, shell, secrets),
      host_(new ScheduleHost(station_, sessions_, dialUp, this))
{
    // A scheduled session must never wait for a click.
    host_->scheduler().onScheduledStart = [this] {
        schedulerSession_ = true;
        sessionRuns(true);
    };
    // afterSession runs while schedulerSession_ is still set, so it can tell a scheduled session
    // from one started by hand. Clearing the flag first would lose that.
    host_->scheduler().onSessionEnded = [this](SessionOutcome outcome) {
        afterSession(outcome);
        schedulerSession_ = false;
    };
    // Returns false once an exit has been requested; endGivenUpCommandLineRun comes first, so the
    // answer reflects the state after it.
    host_->beforeTick = [this] {
        endGivenUpCommandLineRun();
        return !exitRequested_;
    };
    host_->afterWatch = [this] {
        showLinkState();
        updateTray();
        showNextFixedTime();
        refreshSummary();
    };
    setObjectName(QStringLiteral("Form1"));
    InstallAccessibleChoiceLists();
    station_.Arguments = arguments;
    setWindowTitle(QStringLiteral("ZORVIK"));
    setWindowIcon(AppIcon());
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 6, 8, 2);
    layout->setSpacing(4);

    PageControl1 = Make<QTabWidget>(central, "PageControl1");
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    PageControl1->setUsesScrollButtons(false);
    tabStatus = new TabStatus(PageControl1);
    // Handed to the tabs so that their handlers run through the window's guarded() as well.
    const Guard guard = [this](const std::function<void()> &handler) { guarded(handler); };
    tabSettings = new TabSettings(station_, guard, PageControl1);
    tabExport = new TabExport(station_, guard, PageControl1);
    tabImport = new TabImport(station_, guard, PageControl1);
    tabAutoDial = new TabAutoDial(station_, guard, PageControl1);
    tabReport = new TabReport(station_, guard, PageControl1);
    tabExtra = new TabExtra(station_, guard, PageControl1);
    // The order must follow the numeric values of Page, because pageWidget uses the page as the
    // index. A tab in the wrong place would be saved and filled under another page's name.
    tabs_ = {tabStatus, tabSettings, tabExport, tabImport, tabAutoDial, tabReport, tabExtra};
    tabAutoDial->beforeShown = [this] { fillDialUpEntries(); };
    for (Page page : Pages)
        PageControl1->addTab(pageWidget(page), PageCaption(page));
    layout->addWidget(PageControl1, 1);
    // Connected only after the tabs are in. QTabWidget reports a change when its first tab is
    // added, and pageChanging would then run before the status bar and other widgets exist.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { pageChanging(index); });

    // Adds its row to the central layout, so it must be called between the tabs and the progress
    // bar to sit between them. It also connects buttons that belong to tabSettings and tabStatus,
    // which must exist by now.
    buildCommandRow(central);

    ProgressBar1 = Make<QProgressBar>(central, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(10);
    ProgressBar1->setAccessibleName(tr("Transfer progress"));
    layout->addWidget(ProgressBar1);
    setCentralWidget(central);

    StatusBar1 = Make<QStatusBar>(this, "StatusBar1");
    StatusPanel[0] = Make<QLabel>(StatusBar1, "StatusPanel0");
    StatusPanel[0]->setMinimumWidth(58);
    StatusPanel[0]->setAlignment(Qt::AlignCenter);
    StatusPanel[1] = Make<ElidingLabel>(StatusBar1, "StatusPanel1");
    // The panels' texts are their accessible names; the description says what they are.
    StatusPanel[0]->setAccessibleDescription(tr("Connection state"));
    StatusPanel[1]->setAccessibleDescription(tr("Current activity"));
    StatusBar1->addWidget(StatusPanel[0]);
    StatusBar1->addWidget(StatusPanel[1], 1);
    setStatusBar(StatusBar1);
    waitCue_ = new WaitCue(sessions_.stop(), this);
    waitCue_->show = [this](const QString &text, bool busy) { showCue(text, busy); };

    buildMenu();
    buildTray();
    wireSaveButtons();
    // The timers belong to the host; these members only point to them.
    Timer1 = host_->Timer1;
    Timer2 = host_->Timer2;
    OnClick(tabAutoDial->ButtonNewDialup, guard, [this] { ButtonNewDialupClick(); });
    tabExtra->openLog = [this](const QString &name) { openLog(name); };
    tabExtra->restored = [this] { reloadSettings(); };

    // Resizable; never smaller than the classic window.
    const int menuHeight = MainMenu1->sizeHint().height();
    // The menu bar takes its height from the main window's own area, so it is added to the client
    // height. With a menu of 22 pixels the smallest height is 309 + 22 = 331.
    setMinimumSize(ClientWidth, ClientHeight + menuHeight);
    resize(minimumSize());
    // Centres the window on the primary screen; FormCreate may move it later to the place saved
    // for the station.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Defined here, where UnsavedEdits is a complete type, because the unique_ptr that owns it needs
// that to delete it.
TForm1::~TForm1() = default;

void TForm1::buildCommandRow(QWidget *central)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    GO = Make<QPushButton>(central, "GO", tr("&GO!"));
    SetHint(GO, tr("Run a session now (F5)"));
    QFont bold = GO->font();
    bold.setBold(true);
    GO->setFont(bold);
    ButtonStop = Make<QPushButton>(central, "ButtonStop", tr("Sto&p"));
    SetHint(ButtonStop, tr("End the running session at its next safe point"));
    // No session runs yet, so there is nothing to stop.
    ButtonStop->setEnabled(false);
    ButtonHide = Make<QPushButton>(central, "ButtonHide", tr("&HIDE"));
    ButtonLog = Make<QPushButton>(central, "ButtonLog", tr("&LOG"));
    Button5 = Make<QPushButton>(central, "Button5", tr("&BACKUP"));
    ButtonExit = Make<QPushButton>(central, "ButtonExit", tr("&Exit"));
    ButtonExit->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    row->addWidget(GO, 2);
    row->addWidget(ButtonStop, 1);
    row->addWidget(ButtonHide, 1);
    row->addWidget(ButtonLog, 1);
    row->addWidget(Button5, 1);
    row->addStretch(1);
    row->addWidget(ButtonExit, 1);
    // The cast is unchecked and relies on the constructor having given the central widget a
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(central->layout())->addLayout(row);

    connect(GO, &QPushButton::clicked, this, [this] { GOClick(); });
    // F5 clicks the button instead of calling GOClick, so the key does nothing while GO is
    // disabled.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, GO, &QPushButton::click);
    const Guard guard = [this](const std::function<void()> &handler) { guarded(handler); };
    OnClick(ButtonStop, guard, [this] { ButtonStopClick(); });
    OnClick(ButtonHide, guard, [this] { ButtonHideClick(); });
    OnClick(ButtonLog, guard, [this] { ButtonLogClick(); });
    OnClick(Button5, guard, [this] { Button5Click(); });
    OnClick(tabSettings->ButtonInclude, guard, [this] { ButtonIncludeClick(); });
    OnClick(tabStatus->Button3, guard, [this] { Button3Click(); });
    OnClick(tabStatus->Button4, guard, [this] { Button4Click(); });
    connect(ButtonExit, &QPushButton::clicked, this, [this] { guarded([this] { ButtonExitClick(); }); });
}

void TForm1::buildMenu()
{
    MainMenu1 = Make<QMenuBar>(this, "MainMenu1");
    // Makes one menu entry whose handler is a member function of this class, called inside
    // guarded(). The object name identifies the action apart from its translated text.
    const auto item = [this](QMenu *menu, const QString &text, const char *name, void (TForm1::*handler)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    QMenu *info = MainMenu1->addMenu(tr("Info"));
    info->setObjectName(QStringLiteral("Info1"));
    item(info, tr("Open station…"), "OpenStation1", &TForm1::OpenStationClick);
    item(info, tr("Help"), "Help1", &TForm1::Help1Click);
    item(info, tr("About"), "About1", &TForm1::About1Click);
    item(info, tr("Credits"), "Credits1", &TForm1::Credits1Click);
    QMenu *help = MainMenu1->addMenu(tr("Help"));
    help->setObjectName(QStringLiteral("Help2"));
    item(help, tr("Manual"), "Manual1", &TForm1::Manual1Click);
    setMenuBar(MainMenu1);
}

void TForm1::wireSaveButtons()
{
    const std::pair<QPushButton *, Page> saves[] = {
        {tabSettings->ButtonSaveSettings, Page::Settings},
        {tabExport->ButtonSave2, Page::Export},
        {tabImport->Button2, Page::Import},
        {tabAutoDial->ButtonSaveAutoDial, Page::AutoDial},
        {tabReport->ButtonSaveReport, Page::Report},
        {tabExtra->Button7, Page::Extra},
    };
    // The page is copied into a capture of its own, as a structured binding cannot be captured
    // directly before C++20. savePage guards the tab's save itself, so no guard is added here.
    for (const auto &[button, page] : saves)
        connect(button, &QPushButton::clicked, this, [this, page = page] { savePage(page); });
}

void TForm1::FormCreate()
{
    // Must come before StartUpStation, which creates working directories in the current directory.
    // When the user declines, nothing has been made there and the program ends with ExitDone.
    if (!settleStationAtStart()) {
        sessions_.endWith(ExitDone);
        requestExit();
        return;
    }
    guarded([this] {
        if (!StartUpStation(station_)) {
            sessions_.endWith(ExitFailed);
            requestExit();
            return;
        }
        Station &s = station_;
        // The title bar names the station, so two windows of two stations differ.
        setWindowTitle(StationTitle(s.AppDir));
        restoreWindowPlace();
        startInTray_ = ReadTrayFlag(s);
        tabExtra->showTrayFlag(startInTray_);
        tabStatus->History->reload(s.AppDir);
        refreshSummary();
        // The last record is the newest; its summary line becomes the last result before the
        // tray's tip is updated.
        const QList<SessionRecord> history = ReadSessionHistory(s.AppDir);
        if (!history.isEmpty())
            lastResult_ = SummaryLine(history.last());
        refreshNotice();
        showLinkState();
        updateTray();
        updateTrayToolTip();
    });
    // The return inside the block above leaves only the lambda, so a failed start-up must be
    // tested for again here before the host is started.
    if (exitRequested_)
        return;
    // A second start of the window in this station brings this one to the front.
    handOver_ = new WindowHandOver(this);
    handOver_->toFront = [this] {
        if (hiddenToTray_)
            WinTaskbar1Click();
        // Clears only the minimised state, so a maximised window comes back maximised.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        show();
        raise();
        activateWindow();
    };
    // A run with parameters does not listen and so never answers for the station's window.
    if (!station_.hasParameters())
        handOver_->listen(station_.AppDir);
    host_->start();
    // No parameter, or two and more, opens the window without a session and checks the settings
    // instead.
    if (station_.Arguments.size() != 1) {
        guarded([this] { firstRunCheck(); });
        return;
    }
    // With exactly one parameter the session starts at once; a dial-up link
    // is dialled first and the scheduler presses GO once it is up.
    if (station_.PermanentLink) {
        GOClick();
    } else {
        // Set before dialling, so the flag already holds while Dial runs.
        dialledAtStartUp_ = true;
        guarded([this] { Dial(station_); });
        host_->scheduler().awaitDialledSession();
    }
}

// A station without usable settings opens where they are filled in.
void TForm1::firstRunCheck()
{
    // Reads the settings first, as MissingSettings judges the values held in station_. The note is
    // passed on even when empty, so an earlier note does not stay.
    ReadMainSettings(station_, station_);
    const QString missing = MissingSettings(station_);
    tabSettings->showFirstRunNote(missing);
    if (!missing.isEmpty())
        showPage(Page::Settings);
}

// Returns true when FormCreate may go on in the current directory, which may have been changed
// here, and false when the program should end.
bool TForm1::settleStationAtStart()
{
    const QString here = QDir::currentPath();
    // A run with parameters is never asked, since a question box would hold it up until someone
    // answered.
    if (station_.hasParameters() || !AskBeforeMakingStation(here))
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("ZORVIK"),
                    tr("ZORVIK keeps a station's settings, mail, backups and logs in its folder and makes six work "
                       "folders there.\n\nMake %1 a station?")
                        .arg(QDir::toNativeSeparators(here)),
                    QMessageBox::NoButton, this);
    QPushButton *fallback = box.addButton(tr("Use my default station"), QMessageBox::AcceptRole);
    fallback->setToolTip(QDir::toNativeSeparators(DefaultStationDir()));
    QPushButton *other = box.addButton(tr("Open station…"), QMessageBox::ActionRole);
    QPushButton *make = box.addButton(tr("Make this folder a station"), QMessageBox::DestructiveRole);
    box.addButton(tr("Quit"), QMessageBox::RejectRole);
    // Pressing Enter picks the default station, so the folder is not turned into a station by
    // accident.
    box.setDefaultButton(fallback);
    box.exec();
    QString dir;
    if (box.clickedButton() == make)
        return true;
    if (box.clickedButton() == fallback)
        dir = DefaultStationDir();
    else if (box.clickedButton() == other)
        dir = QFileDialog::getExistingDirectory(this, tr("Open station"), QDir::homePath());
    // Still empty after Quit, after the box was closed and after a cancelled folder choice; all
    // three end the program.
    if (dir.isEmpty())
        return false;
    return openStation(dir);
}

bool TForm1::startUpIn(const QString &dir)
{
    // The current directory must change before start-up, because StartUpStation takes AppDir from
    // it.
    if (!QDir().mkpath(dir) || !QDir::setCurrent(dir))
        return false;
    // Nothing of the last station's settings may carry over: a missing file keeps the defaults.
    static_cast<MainSettings &>(station_) = MainSettings{};
    // Each cast selects one settings part of the station, so these assignments reset that part
    // alone and leave the view, the clock and the arguments as they are.
    static_cast<ExportSettings &>(station_) = ExportSettings{};
    static_cast<ImportSettings &>(station_) = ImportSettings{};
    static_cast<ReportSettings &>(station_) = ReportSettings{};
    static_cast<ExtraSettings &>(station_) = ExtraSettings{};
    static_cast<AutoDialSettings &>(station_) = AutoDialSettings{};
    station_.AppDir = QDir::currentPath();
    return true;
}

// Used for the first start and for a later switch. Up to the moment the new lock is held, each
// refusal leaves the present station, its lock and its settings untouched.
bool TForm1::openStation(const QString &dir)
{
    if (sessions_.busy()) {
        showMessage(MessageKind::Warning, tr("A session runs: open the other station once it has ended."));
        return false;
    }
    // The directory must exist before the lock on it can be taken.
    if (!QDir().mkpath(dir)) {
        showMessage(MessageKind::Error, tr("Cannot make the station directory %1.").arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    // Fetched before the new lock is taken, so that it means the lock of the present station.
    InstanceLock *const previous = InstanceLock::held();
    auto lock = std::make_unique<InstanceLock>();
    if (!lock->acquire(QFileInfo(dir).absoluteFilePath(), QStringLiteral("window"))) {
        showMessage(MessageKind::Warning, lock->error().isEmpty()
                                              ? AnotherInstanceMessage(dir, lock->holderPid(), lock->holderMode())
                                              : lock->error());
        return false;
    }
    const bool started = handOver_ != nullptr; // the window runs already: a switch, not the first start
    // Released only once the new lock is held, and before the assignment below, which destroys the
    // lock that stationLock_ owned until then.
    if (previous)
        previous->release();
    stationLock_ = std::move(lock);
    if (!startUpIn(dir))
        return false;
    if (!started)
        return true; // FormCreate goes on in the new station
    bool ok = false;
    guarded([&] {
        clearMemo();
        ok = StartUpStation(station_);
        setWindowTitle(StationTitle(station_.AppDir));
        tabStatus->History->reload(station_.AppDir);
        // Cleared first, so a station without a history does not show the result of the one
        // before.
        lastResult_.clear();
        const QList<SessionRecord> history = ReadSessionHistory(station_.AppDir);
        if (!history.isEmpty())
            lastResult_ = SummaryLine(history.last());
    });
    // Start-up has filled only the station's values; this brings the tabs in line with them and
    // marks them as unchanged.
    reloadSettings();
    handOver_->listen(station_.AppDir);
    guarded([this] { firstRunCheck(); });
    setStatusPanel(1, tr("Station %1").arg(QDir::toNativeSeparators(station_.AppDir)));
    return ok;
}

void TForm1::OpenStationClick()
{
    const QString dir = QFileDialog::getExistingDirectory(this, tr("Open station"), station_.AppDir);
    if (!dir.isEmpty())
        openStation(dir);
}

void TForm1::restoreWindowPlace()
{
    const QSettings place(station_.inAppDir(QStringLiteral("window.ini")), QSettings::IniFormat);
    const QByteArray geometry = place.value(QStringLiteral("window/geometry")).toByteArray();
    // Without a saved place the size and position set in the constructor stay.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void TForm1::saveWindowPlace()
{
    // AppDir is empty when the program ends before a station was settled, and the directory may
    // have gone since; in both cases there is nowhere to save.
    if (station_.AppDir.isEmpty() || !QFileInfo(station_.AppDir).isDir())
        return;
    QSettings place(station_.inAppDir(QStringLiteral("window.ini")), QSettings::IniFormat);
    place.setValue(QStringLiteral("window/geometry"), saveGeometry());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Closing takes two passes. The first is ignored and handed to ButtonExitClick, which can
    // still keep the program running; a close event that arrives once exitRequested_ is set is
    // accepted.
    if (exitRequested_) {
        WinTaskbar1->hide();
        event->accept();
        return;
    }
    // The window's close box is the exit command too.
    event->ignore();
    guarded([this] { ButtonExitClick(); });
}

Tab *TForm1::pageWidget(Page page) const
{
    return tabs_.at(size_t(page));
}

void TForm1::showPage(Page page)
{
    PageControl1->setCurrentWidget(pageWidget(page));
}

Page TForm1::currentPage() const
{
    for (Page page : Pages)
        if (PageControl1->currentWidget() == pageWidget(page))
            return page;
    return Page::Status;
}

void TForm1::pageChanging(int index)
{
    // The signal arrives after the tab widget has switched, so the page being left is known only
    // from shownIndex_.
    const int left = shownIndex_;
    QWidget *leftPage = PageControl1->widget(left);
    if (left != index && leftPage && unsaved_->changed(leftPage)) {
        Page leftAs = Page::Status;
        for (Page page : Pages)
            if (pageWidget(page) == leftPage)
                leftAs = page;
        const auto answer =
            QMessageBox::question(this, windowTitle(), tr("%1 has unsaved changes. Save them?").arg(PageName(leftAs)),
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // A failed save keeps the user on the page, like Cancel, so the edits are not lost. During
        // a session savePage only queues the page and returns true, which lets the user leave.
        const bool stay = answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !savePage(leftAs));
        if (stay) {
            // Back to the page, edits and all, without filling it again.
            const QSignalBlocker blocker(PageControl1);
            // With signals blocked, going back does not call pageChanging again. shownIndex_ still
            // names this page, so it needs no change.
            PageControl1->setCurrentIndex(left);
            return;
        }
        if (answer == QMessageBox::Discard)
            discardPage(leftAs);
    }
    // Moved on only after the question is settled; the page is then filled before remember() takes
    // its content as the state to compare with. In the other order the filling itself would look
    // like an edit.
    shownIndex_ = index;
    guarded([this] { PageControl1Change(); });
    if (QWidget *shown = PageControl1->currentWidget(); shown != tabStatus)
        unsaved_->remember(shown);
}

void TForm1::PageControl1Change()
{
    // A tab waiting to be saved keeps what was typed into it.
    if (!savesWaiting_.contains(currentPage()))
        pageWidget(currentPage())->shown();
}

bool TForm1::savePage(Page page)
{
    // A running session holds the settings it has read; a save now would
    // change them under it. The tab keeps its edits, is saved when the
    // session has ended, and the status line says so.
    if (sessions_.busy() && page != Page::Status) {
        // A page pressed twice is queued once. The true returned below means accepted, not yet
        // written.
        if (!savesWaiting_.contains(page))
            savesWaiting_.append(page);
        setStatusPanel(1, tr("%1 is saved when the session has ended").arg(PageName(page)));
        return true;
    }
    // Stays false when save() throws inside guarded(), so the caller sees a failure and the page
    // still counts as changed.
    bool saved = false;
    guarded([&] { saved = pageWidget(page)->save(); });
    if (saved) {
        setStatusPanel(1, tr("%1 saved").arg(PageName(page)));
        unsaved_->remember(pageWidget(page));
        refreshNotice();
    }
    return saved;
}

// Used after a switch of station and after a restore, when the files may differ from what the
// station and the tabs hold. Edits not yet saved are replaced.
void TForm1::reloadSettings()
{
    guarded([this] {
        ReadMainSettings(station_, station_);
        ReadImportSettings(station_, station_);
        ReadAutoDialCfg(station_, station_);
        ReadReportSettings(station_, station_);
        ReadExtraSettings(station_, station_);
        tabExport->setUp();
        fillDialUpEntries();
        startInTray_ = ReadTrayFlag(station_);
        tabExtra->showTrayFlag(startInTray_);
        tabSettings->showFirstRunNote(MissingSettings(station_));
    });
    // The tabs hold the files' values now: nothing is left unsaved.
    for (Page page : Pages)
        if (page != Page::Status)
            unsaved_->remember(pageWidget(page));
    refreshSummary();
    refreshNotice();
}

void TForm1::refreshSummary()
{
    const QString push = host_->push().viewLines().join(QLatin1Char('\n'));
    // This runs after each watch of the host, so texts are set only when they differ; a screen
    // reader is then not told the same thing again and again.
    if (push != tabStatus->Push->text()) {
        tabStatus->Push->setText(push);
        tabStatus->Push->setAccessibleName(push);
    }
    const QString summary = StationSummary(station_);
    if (summary == tabStatus->Summary->text())
        return;
    tabStatus->Summary->setText(summary);
    tabStatus->Summary->setAccessibleName(tr("Station summary: %1").arg(summary));
}

void TForm1::refreshNotice()
{
    // Holds at most two notes: an import choice still to be made, and advice on a last session
    // that did not end well. Without either, showNotice gets an empty text, which replaces an
    // older notice.
    QStringList notes;
    if (const QString import = ImportNotChosen(station_); !import.isEmpty())
        notes.append(import);
    const QList<SessionRecord> history = ReadSessionHistory(station_.AppDir);
    if (!history.isEmpty() && history.last().result != SessionResult::Done) {
        if (const QString advice = AdviceFor(history.last().text); !advice.isEmpty())
            notes.append(tr("Last session: %1\nWhat to do: %2").arg(history.last().text, advice));
    }
    tabStatus->showNotice(notes.join(QLatin1Char('\n')));
}

void TForm1::discardPage(Page page)
{
    guarded([&] { pageWidget(page)->discard(); });
    // The edits are gone, so the page must no longer count as changed; pageChanging remembers it
    // afresh when it is next shown.
    unsaved_->forget(pageWidget(page));
}

void TForm1::settingsChanged(Page page)
{
    // A tab whose save is waiting still holds the only copy of its edits, and filling it from the
    // settings would overwrite them.
    if (!savesWaiting_.contains(page))
        pageWidget(page)->settingsRead();
}

} // namespace zorvik
