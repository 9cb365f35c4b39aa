#include "app/TForm1.h"

#include "app/AppIcon.h"
#include "app/Commands.h"
#include "app/Startup.h"
#include "app/TabAutoDial.h"
#include "app/TabExport.h"
#include "app/TabExtra.h"
#include "app/TabImport.h"
#include "app/TabReport.h"
#include "app/TabSettings.h"
#include "app/TabStatus.h"
#include "app/Widgets.h"
#include "config/AutoDialSettings.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/ReportSettings.h"
#include "core/Error.h"
#include "core/Log.h"
#include "platform/NetworkManagerDialUp.h"
#include "session/GoSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDir>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace zorvik {

namespace {

constexpr int ClientWidth = 410;
constexpr int ClientHeight = 309;

void PrintToStderr(const QString &text)
{
    std::fprintf(stderr, "ZORVIK: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

TForm1::TForm1(const QStringList &arguments, bool headless, Clock &clock, Shell &shell, SecretStore &secrets,
               DialUp *dialUp)
    : headless_(headless), station_(*this, clock, shell, secrets), scheduler_(station_, [this] { GOClick(); })
{
    if (!dialUp && QDBusConnection::systemBus().isConnected()) {
        ownDialUp_ = std::make_unique<NetworkManagerDialUp>();
        dialUp = ownDialUp_.get();
    }
    if (dialUp)
        station_.dialUp = dialUp;
    station_.dialUp->setEvents(&dialUpHandlers_);
    setObjectName(QStringLiteral("Form1"));
    station_.Arguments = arguments;
    setWindowTitle(QStringLiteral("ZORVIK"));
    setWindowIcon(AppIcon());
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 6, 8, 2);
    layout->setSpacing(4);

    PageControl1 = Make<QTabWidget>(central, "PageControl1");
    PageControl1->setFixedSize(393, 233);
    // Seven tabs side by side in 393 pixels, as on the original window.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    PageControl1->setUsesScrollButtons(false);
    tabStatus = new TabStatus(PageControl1);
    const Guard guard = [this](const std::function<void()> &handler) { guarded(handler); };
    tabSettings = new TabSettings(station_, guard, PageControl1);
    tabExport = new TabExport(station_, guard, PageControl1);
    tabImport = new TabImport(station_, guard, PageControl1);
    tabAutoDial = new TabAutoDial(station_, guard, PageControl1);
    tabReport = new TabReport(station_, guard, PageControl1);
    tabExtra = new TabExtra(station_, guard, PageControl1);
    PageControl1->addTab(tabStatus, tr("Status"));
    PageControl1->addTab(tabSettings, tr("Settings"));
    PageControl1->addTab(tabExport, tr("EXPORT"));
    PageControl1->addTab(tabImport, tr("IMPORT"));
    PageControl1->addTab(tabAutoDial, tr("AutoDIAL"));
    PageControl1->addTab(tabReport, tr("REPORT"));
    PageControl1->addTab(tabExtra, tr("EXTRA"));
    layout->addWidget(PageControl1, 0, Qt::AlignHCenter);
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { guarded([this] { PageControl1Change(); }); });

    buildCommandRow(central);
    layout->addStretch(1);

    ProgressBar1 = Make<QProgressBar>(central, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(10);
    ProgressBar1->setAccessibleName(tr("Transfer progress"));
    layout->addWidget(ProgressBar1);
    setCentralWidget(central);

    StatusBar1 = Make<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel[0] = Make<QLabel>(StatusBar1, "StatusPanel0");
    StatusPanel[0]->setFixedWidth(50);
    StatusPanel[0]->setAlignment(Qt::AlignCenter);
    StatusPanel[0]->setAccessibleName(tr("Connection state"));
    StatusPanel[1] = Make<QLabel>(StatusBar1, "StatusPanel1");
    StatusPanel[1]->setAccessibleName(tr("Current activity"));
    StatusBar1->addWidget(StatusPanel[0]);
    StatusBar1->addWidget(StatusPanel[1], 1);
    setStatusBar(StatusBar1);

    buildMenu();
    buildTray();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    for (QTimer *timer : {Timer1, Timer2})
        timer->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
    OnClick(tabAutoDial->ButtonNewDialup, guard, [this] { ButtonNewDialupClick(); });

    // Fixed single border: the client area below the menu is 410 x 309.
    const int menuHeight = MainMenu1->sizeHint().height();
    setFixedSize(ClientWidth, ClientHeight + menuHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

void TForm1::buildCommandRow(QWidget *central)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    GO = Make<QPushButton>(central, "GO", tr("GO!"));
    GO->setFixedWidth(97);
    QFont bold = GO->font();
    bold.setBold(true);
    GO->setFont(bold);
    ButtonHide = Make<QPushButton>(central, "ButtonHide", tr("HIDE"));
    ButtonLog = Make<QPushButton>(central, "ButtonLog", tr("LOG"));
    Button5 = Make<QPushButton>(central, "Button5", tr("BACKUP"));
    ButtonExit = Make<QPushButton>(central, "ButtonExit", tr("&Exit"));
    ButtonExit->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QPushButton *button : {ButtonHide, ButtonLog, Button5})
        button->setFixedWidth(58);
    ButtonExit->setFixedWidth(70);
    row->addWidget(GO);
    row->addWidget(ButtonHide);
    row->addWidget(ButtonLog);
    row->addWidget(Button5);
    row->addStretch(1);
    row->addWidget(ButtonExit);
    static_cast<QVBoxLayout *>(central->layout())->addLayout(row);

    connect(GO, &QPushButton::clicked, this, [this] { GOClick(); });
    const Guard guard = [this](const std::function<void()> &handler) { guarded(handler); };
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
    const auto item = [this](QMenu *menu, const QString &text, const char *name, void (TForm1::*handler)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    QMenu *info = MainMenu1->addMenu(tr("Info"));
    info->setObjectName(QStringLiteral("Info1"));
    item(info, tr("Help"), "Help1", nullptr);
    item(info, tr("About"), "About1", &TForm1::About1Click);
    item(info, tr("Credits"), "Credits1", &TForm1::Credits1Click);
    QMenu *help = MainMenu1->addMenu(tr("Help"));
    help->setObjectName(QStringLiteral("Help2"));
    item(help, tr("Manual"), "Manual1", &TForm1::Manual1Click);
    setMenuBar(MainMenu1);
}

void TForm1::buildTray()
{
    WinTaskbar1 = new QSystemTrayIcon(AppIcon(), this);
    WinTaskbar1->setObjectName(QStringLiteral("WinTaskbar1"));
    connect(WinTaskbar1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    WinTaskbar1Click();
            });
    if (!headless_ && QSystemTrayIcon::isSystemTrayAvailable())
        WinTaskbar1->show();
}

void TForm1::FormCreate()
{
    guarded([this] {
        Station &s = station_;
        s.AppDir = QDir::currentPath();
        if (!DirectoryWritable(s.AppDir)) {
            showMessage(MessageKind::Error,
                        tr("ZORVIK cannot write in its start directory %1.\n"
                           "Start it in a station directory you may write to.")
                            .arg(QDir::toNativeSeparators(s.AppDir)));
            s.ExitStatus = ExitFailed;
            requestExit();
            return;
        }
        s.LastSessionMinute = -1;
        setStatusPanel(0, QStringLiteral("OFFLINE"));
        DeleteOversizedLog(s, QStringLiteral("zorvik.log"));
        DeleteOversizedLog(s, QStringLiteral("connect.log"));
        setWindowTitle(QStringLiteral("ZORVIK - FBB <> Email Forward Build #297"));
        showPage(Page::Status);
        WriteLog(s, QStringLiteral("Reading AutoDial Config"));
        ReadAutoDialCfg(s);
        CreateWorkingDirectories(s);
        InstallManual(s);
        ReadImportSettings(s);
        ReadExtraSettings(s);
        ReadReportSettings(s);
        s.AutoDialActive = false;
        tabExtra->ButtonTray->setText(ReadTrayFlag(s) ? QStringLiteral("Running Zorvik as Tray Icon on startup.")
                                                       : QStringLiteral("Running Zorvik normal on startup."));
    });
    if (exitRequested_)
        return;
    Timer1->start();
    Timer2->start();
    if (station_.Arguments.size() != 1)
        return;
    // With exactly one parameter the session starts at once; a dial-up link
    // is dialled first and the scheduler presses GO once it is up.
    if (station_.PermanentLink) {
        GOClick();
    } else {
        dialledAtStartUp_ = true;
        guarded([this] { Dial(station_); });
        station_.DialPending = true;
    }
}

void TForm1::Timer1Timer()
{
    scheduler_.Timer1Timer();
    // A command-line run whose start-up dial was given up ends instead of waiting for ever.
    if (dialledAtStartUp_ && !station_.DialPending && !station_.SessionRunning && !station_.GoRunning &&
        !exitRequested_) {
        WriteLog(station_, QStringLiteral("ERROR: The dial-up connection did not come up. Ending."));
        station_.ExitStatus = ExitTemporary;
        ButtonExitClick();
    }
}

void TForm1::Timer2Timer()
{
    zorvik::Timer2Timer(station_);
}

void TForm1::fillDialUpEntries()
{
    DialUpEntryList list;
    try {
        list = DialUp1EntryGet(station_);
    } catch (const std::exception &) {
        // No connection list: the tab shows none.
    }
    tabAutoDial->setDialUpEntries(list.names, list.selected);
}

void TForm1::ButtonNewDialupClick()
{
    if (!station_.dialUp->newEntryDialog())
        showMessage(MessageKind::Information,
                    tr("Create the dial-up connection in your desktop's network settings (NetworkManager: "
                       "nm-connection-editor or nmcli), then open this tab again to choose it."));
}

void TForm1::ButtonLogClick()
{
    OpenStationFile(station_, QStringLiteral("zorvik.log"));
}

void TForm1::ButtonIncludeClick()
{
    OpenStationFile(station_, QStringLiteral("include.txt"), true);
}

void TForm1::Button5Click()
{
    station_.shell.openWithDefaultApp(station_.inAppDir(QStringLiteral("backup")));
}

void TForm1::Manual1Click()
{
    InstallManual(station_);
    station_.shell.openWithDefaultApp(ManualPath(station_));
}

// "Internet Site": the manual stands for the product's page.
void TForm1::Button3Click()
{
    Manual1Click();
}

void TForm1::Button4Click()
{
    station_.shell.openWithDefaultApp(QStringLiteral("mailto:?subject=ZORVIK"));
}

void TForm1::About1Click()
{
    showMessage(MessageKind::Information,
                QStringLiteral("ZORVIK - FBB <> Email Forward Build #297\n\n"
                               "Carries an FBB BBS's forward traffic by e-mail.\n"
                               "Built with Qt %1, libzip, GMime and libsodium.")
                    .arg(QString::fromLatin1(qVersion())));
}

void TForm1::Credits1Click()
{
    showMessage(MessageKind::Information,
                QStringLiteral("BETA-CREW:\n\nthe sysops who test ZORVIK on their stations and report what they find."));
}

void TForm1::GOClick()
{
    SessionOutcome outcome = SessionOutcome::Failed;
    guarded([&] { outcome = zorvik::GOClick(station_); });
    if (outcome == SessionOutcome::AlreadyRunning)
        return;
    station_.ExitStatus = ExitStatusOf(outcome);
    if (outcome == SessionOutcome::InvalidDirectory) {
        requestExit(); // a BBS directory setting is unusable: the program ends at once
        return;
    }
    if (station_.hasParameters())
        ButtonExitClick();
}

void TForm1::ButtonExitClick()
{
    HangUpOwnConnection(station_);
    if (station_.hasParameters() || askYesNo(QStringLiteral("Are you sure to Exit?")))
        requestExit();
}

void TForm1::ButtonHideClick()
{
    // Without a tray there would be no way back to a hidden window.
    if (WinTaskbar1->isVisible())
        hide();
    else
        showMinimized();
}

void TForm1::WinTaskbar1Click()
{
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
    processEvents();
}

void TForm1::requestExit()
{
    exitRequested_ = true;
    close();
    QCoreApplication::exit(station_.ExitStatus);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (exitRequested_) {
        WinTaskbar1->hide();
        event->accept();
        return;
    }
    // The window's close box is the exit command too.
    event->ignore();
    guarded([this] { ButtonExitClick(); });
}

void TForm1::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const ZorvikError &error) {
        showMessage(MessageKind::Error, error.text());
    } catch (const std::exception &error) {
        showMessage(MessageKind::Error, QString::fromLocal8Bit(error.what()));
    }
}

void TForm1::addMemoLine(const QString &line)
{
    tabStatus->Memo1->appendPlainText(line);
}

void TForm1::clearMemo()
{
    tabStatus->Memo1->clear();
}

void TForm1::setStatusPanel(int panel, const QString &text)
{
    if (panel == 0 || panel == 1)
        StatusPanel[panel]->setText(text);
}

void TForm1::setProgress(int percent)
{
    ProgressBar1->setValue(percent);
}

void TForm1::processEvents()
{
    QCoreApplication::processEvents();
}

bool TForm1::askYesNo(const QString &question)
{
    if (headless_) {
        PrintToStderr(question + QStringLiteral(" (answered No: no display)"));
        return false;
    }
    return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool TForm1::askOkCancel(const QString &text)
{
    if (headless_) {
        PrintToStderr(text + QStringLiteral(" (answered Cancel: no display)"));
        return false;
    }
    return QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok) == QMessageBox::Ok;
}

void TForm1::showMessage(MessageKind kind, const QString &text)
{
    if (headless_) {
        PrintToStderr(text);
        return;
    }
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(this, windowTitle(), text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(this, windowTitle(), text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(this, windowTitle(), text);
        break;
    }
}

QWidget *TForm1::pageWidget(Page page) const
{
    switch (page) {
    case Page::Status: return tabStatus;
    case Page::Settings: return tabSettings;
    case Page::Export: return tabExport;
    case Page::Import: return tabImport;
    case Page::AutoDial: return tabAutoDial;
    case Page::Report: return tabReport;
    case Page::Extra: return tabExtra;
    }
    return tabStatus;
}

void TForm1::showPage(Page page)
{
    PageControl1->setCurrentWidget(pageWidget(page));
}

Page TForm1::currentPage() const
{
    for (Page page : {Page::Status, Page::Settings, Page::Export, Page::Import, Page::AutoDial, Page::Report,
                      Page::Extra})
        if (PageControl1->currentWidget() == pageWidget(page))
            return page;
    return Page::Status;
}

void TForm1::PageControl1Change()
{
    switch (currentPage()) {
    case Page::Status:
        break;
    case Page::AutoDial:
        fillDialUpEntries();
        tabAutoDial->showTab();
        break;
    case Page::Settings:
        ReadMainSettings(station_);
        break;
    case Page::Export:
        tabExport->setUp();
        break;
    case Page::Import:
        tabImport->showTab();
        break;
    case Page::Report:
        tabReport->showFields();
        break;
    case Page::Extra:
        tabExtra->showTab();
        break;
    }
}

void TForm1::settingsChanged(Page page)
{
    switch (page) {
    case Page::Settings:
        tabSettings->showSettings();
        break;
    case Page::Import:
        tabImport->showSettings();
        break;
    case Page::Report:
        tabReport->showOptions();
        break;
    case Page::Extra:
        tabExtra->showSettings();
        break;
    case Page::AutoDial:
        tabAutoDial->showSettings();
        break;
    case Page::Status:
    case Page::Export:
        break;
    }
}

} // namespace zorvik
