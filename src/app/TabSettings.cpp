/*
 * Builds the page for the mail servers, the account and the BBS directories, and runs the server
 * test and the browser sign-in from it. Ten line edits are paired by position with ten strings of
 * MainSettings, and loading, saving and testing go through that pairing. The test works in another
 * thread on its own copy and reports through testWatcher_, while a sign-in lives in signIn_ until
 * it finishes. Both write their outcome to LabelTest, and each refuses a second start while it is
 * running.
 */
#include "app/TabSettings.h"

#include "app/Authorize.h"
#include "app/Widgets.h"
#include "config/MainSettings.h"
#include "config/OAuthTokenSource.h"
#include "config/Station.h"

#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace zorvik {

TabSettings::TabSettings(Station &station, const Guard &guard, QWidget *parent) : Tab(parent), station_(station)
{
    setObjectName(QStringLiteral("TabSettings"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(8, 6, 8, 6);
    page->setSpacing(4);
    LabelFirstRun = Make<QLabel>(this, "LabelFirstRun");
    LabelFirstRun->setWordWrap(true);
    LabelFirstRun->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; font-weight: bold; }"));
    LabelFirstRun->hide();
    page->addWidget(LabelFirstRun);
    auto *grid = new QGridLayout;
    page->addLayout(grid, 1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(5);

    auto field = [this](const char *name, const QString &hint) {
        auto *edit = Make<QLineEdit>(this, name);
        if (!hint.isEmpty())
            SetHint(edit, hint);
        return edit;
    };
    Edit1 = field("Edit1", tr("Mailserver for SENDING email."));
    Edit2 = field("Edit2", tr("SMTP-Port (Default 25)"));
    Edit10 = field("Edit10", tr("Mailserver for RECEIVING mail"));
    Edit11 = field("Edit11", tr("POP-Port (Default 110)"));
    Edit3 = field("Edit3", tr("You LOGON name"));
    Edit8 = field("Edit8", QString());
    Edit8->setEchoMode(QLineEdit::Password);
    Edit4 = field("Edit4", tr("Your real name"));
    Edit5 = field("Edit5", tr("Your email address"));
    Edit6 = field("Edit6", tr("Directory where all exportfiles are e.g. /var/ax25/fbb/export"));
    Edit7 = field("Edit7", tr("Directory where MAIL.IN must be put. e.g. /var/ax25/fbb/mail"));
    Edit6->setPlaceholderText(QStringLiteral("/var/ax25/fbb/export"));
    Edit7->setPlaceholderText(QStringLiteral("/var/ax25/fbb/mail"));
    Edit2->setAccessibleName(tr("SMTP port"));
    Edit11->setAccessibleName(tr("POP3 port"));
    // Digits only; Save checks the range.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,5}"));
    for (QLineEdit *port : {Edit2, Edit11}) {
        // The validator limits typing, not setText(), and lets numbers such as 99999 through,
        // which is why the save has to check again. Each validator is a child of its field and is
        // deleted with it.
        port->setValidator(new QRegularExpressionValidator(digits, port));
        port->setMaxLength(5);
        // Room for six digits, one more than the longest port number, plus 10 pixels.
        port->setMinimumWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("655350")) + 10);
    }
    for (QLineEdit *edit : {Edit1, Edit10, Edit3, Edit8, Edit4, Edit5})
        edit->setMinimumWidth(110);

    // Left: servers with their ports, logon, password, name, address.
    grid->addWidget(LabelFor(this, tr("SMTP:"), Edit1), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(LabelFor(this, tr("Port:"), Edit2), 0, 2);
    grid->addWidget(Edit2, 0, 3);
    grid->addWidget(LabelFor(this, tr("POP:"), Edit10), 1, 0);
    grid->addWidget(Edit10, 1, 1);
    grid->addWidget(LabelFor(this, tr("Port:"), Edit11), 1, 2);
    grid->addWidget(Edit11, 1, 3);
    grid->addWidget(LabelFor(this, tr("UserID:"), Edit3), 2, 0);
    grid->addWidget(Edit3, 2, 1);
    grid->addWidget(LabelFor(this, tr("Password:"), Edit8), 3, 0);
    grid->addWidget(Edit8, 3, 1);
    grid->addWidget(LabelFor(this, tr("UserName:"), Edit4), 4, 0);
    grid->addWidget(Edit4, 4, 1);
    grid->addWidget(LabelFor(this, tr("Email:"), Edit5), 5, 0);
    grid->addWidget(Edit5, 5, 1);

    // Right: the two BBS directories and the buttons.
    auto *right = new QGridLayout;
    right->setVerticalSpacing(2);
    // The BBS directories are long paths: they get the whole width below.
    grid->addWidget(LabelFor(this, tr("FBB ExportDir:"), Edit6), 6, 0);
    grid->addWidget(Edit6, 6, 1, 1, 5);
    grid->addWidget(LabelFor(this, tr("FBB Mailin Dir:"), Edit7), 7, 0);
    grid->addWidget(Edit7, 7, 1, 1, 5);
    ButtonInclude = Make<QPushButton>(this, "ButtonInclude", tr("In&clude Text"));
    SetHint(ButtonInclude, tr("This text wil be included in every email"));
    ButtonTest = Make<QPushButton>(this, "ButtonTest", tr("&Test"));
    SetHint(ButtonTest, tr("Connect and log in to the SMTP and POP3 servers above, as they stand, without "
                           "sending or fetching mail"));
    ButtonTest->setAccessibleName(tr("Test the mail servers"));
    ButtonSignIn = Make<QPushButton>(this, "ButtonSignIn", tr("Sig&n in..."));
    SetHint(ButtonSignIn, tr("Sign the station in with its mail provider (oauth.cfg) in the browser"));
    ButtonSignIn->setAccessibleName(tr("Sign in with the mail provider"));
    ButtonSaveSettings = Make<QPushButton>(this, "ButtonSaveSettings", tr("&Save"));
    right->addWidget(ButtonInclude, 0, 0);
    right->addWidget(ButtonTest, 1, 0);
    right->addWidget(ButtonSignIn, 2, 0);
    right->addWidget(ButtonSaveSettings, 3, 0);
    right->setRowStretch(4, 1);
    grid->setColumnMinimumWidth(4, 8);
    grid->addLayout(right, 0, 5, 6, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(5, 1);
    grid->setRowStretch(8, 1);

    LabelTest = Make<QLabel>(this, "LabelTest");
    LabelTest->setWordWrap(true);
    // Outcome and error texts are shown as they come. Without this QLabel would guess the format
    // and could take something like "<b>" in them for markup.
    LabelTest->setTextFormat(Qt::PlainText);
    LabelTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelTest->setAccessibleDescription(tr("Outcome of the mail server test"));
    LabelTest->hide();
    page->addWidget(LabelTest);
    testWatcher_ = new QFutureWatcher<QList<ServerCheck>>(this);
    // Connected before a future is set, so a test that ends quickly is still noticed. The slot
    // runs in the page's own thread and may touch the widgets.
    connect(testWatcher_, &QFutureWatcherBase::finished, this, [this] { showTestOutcome(); });
    OnClick(ButtonTest, guard, [this] { ButtonTestClick(); });
    openBrowser = [this](const QUrl &url) { station_.shell.openWithDefaultApp(url.toString(QUrl::FullyEncoded)); };
    askClientSecret = [this]() -> std::optional<QString> {
        bool ok = false;
        const QString secret = QInputDialog::getText(
            this, tr("Client secret"), tr("The client secret of the station's OAuth client (it is stored protected):"),
            QLineEdit::Password, QString(), &ok);
        // Cancel gives nullopt, and OK on an empty field gives an empty string;
        // ButtonSignInClick() treats both as no secret.
        return ok ? std::optional<QString>(secret) : std::nullopt;
    };
    OnClick(ButtonSignIn, guard, [this] { ButtonSignInClick(); });
    // A test result holds for the fields as they were: an edit clears it.
    for (QLineEdit *edit : {Edit1, Edit2, Edit10, Edit11, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
        connect(edit, &QLineEdit::textEdited, this, [this] {
            // During a test the label holds the progress text, so an edit leaves it alone.
            // textEdited comes from typing and not from setText(), so showSettings() does not
            // clear a result.
            if (!testing_)
                LabelTest->hide();
        });
    // Save is wired by the window, which confirms it.
}

namespace {

// Fields in the order of the lines of zorvik.cfg.
std::array<QLineEdit *, 10> FieldsInFileOrder(TabSettings &tab)
{
    // The Edit numbers do not follow the file: index 1 is Edit2, index 2 is Edit10, and the
    // password in Edit8 comes last. A change here needs the same change in SettingsInFileOrder(),
    // or values end up in the wrong fields.
    return {tab.Edit1, tab.Edit2, tab.Edit10, tab.Edit11, tab.Edit3,
            tab.Edit4, tab.Edit5, tab.Edit6,  tab.Edit7,  tab.Edit8};
}

// The pointers lead into the given object, which must outlive the array. Taking MainSettings lets
// it serve both the station and the test's own copy.
std::array<QString *, 10> SettingsInFileOrder(MainSettings &s)
{
    return {&s.SmtpHost, &s.SmtpPort,     &s.PopHost,   &s.PopPort,   &s.UserId,
            &s.UserName, &s.EmailAddress, &s.ExportDir, &s.MailInDir, &s.Password};
}

} // namespace

void TabSettings::showSettings()
{
    const auto fields = FieldsInFileOrder(*this);
    const auto settings = SettingsInFileOrder(station_);
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->setText(*settings[i]);
}

// Both ports are checked before anything is stored, so a refused save leaves the station and the
// file as they were. The first bad port is reported and gets the cursor, with its text selected
// for retyping.
bool TabSettings::ButtonSaveSettingsClick()
{
    const std::pair<QLineEdit *, QString> ports[] = {{Edit2, tr("SMTP port")}, {Edit11, tr("POP3 port")}};
    for (const auto &[edit, what] : ports) {
        bool ok = false;
        const uint port = edit->text().toUInt(&ok);
        // An empty field fails in toUInt(), 0 parses but is below 1, and 65536 is one too many.
        // The text itself is stored, not the number, so "0025" passes and stays "0025".
        if (!ok || port < 1 || port > 65535) {
            station_.view.setStatusPanel(1, tr("Not saved: the %1 must be a number from 1 to 65535").arg(what));
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            return false;
        }
    }
    const auto fields = FieldsInFileOrder(*this);
    const auto settings = SettingsInFileOrder(station_);
    for (size_t i = 0; i < fields.size(); ++i)
        *settings[i] = fields[i]->text();
    SaveMainSettings(station_, station_);
    return true;
}

// Tests the field texts as they stand, saved or not. The protocol, the folder and whether mail is
// received at all have no field on this page and come from the station.
void TabSettings::ButtonTestClick()
{
    if (testing_)
        return;
    // The worker gets a copy: it never touches the fields or the station.
    ConnectionCheckSettings settings;
    const auto fields = FieldsInFileOrder(*this);
    const auto values = SettingsInFileOrder(settings.main);
    for (size_t i = 0; i < fields.size(); ++i)
        *values[i] = fields[i]->text();
    settings.stationDir = station_.AppDir;
    settings.receives = station_.DownloadMode != DownloadChoice::Nothing;
    settings.receiveProtocol = station_.ImportProtocol;
    settings.folder = station_.ImportFolder;
    // Set before the worker starts and cleared in showTestOutcome(). It prevents a second
    // setFuture(), which would make the watcher let go of the first test.
    testing_ = true;
    ButtonTest->setEnabled(false);
    LabelTest->setText(settings.receiveProtocol == MailProtocol::Imap ? tr("Testing the SMTP and IMAP servers...")
                                                                      : tr("Testing the SMTP and POP3 servers..."));
    LabelTest->show();
    testWatcher_->setFuture(QtConcurrent::run(checkConnections, settings));
}

void TabSettings::ButtonSignInClick()
{
    if (signIn_)
        return;
    SignInResult refusal;
    LabelTest->show();
    try {
        // A secret typed into oauth.cfg in the clear is protected before it is used.
        ProtectClearOAuthSecret(station_);
        std::optional<OAuthSettings> settings = SignInSettings(station_.AppDir, refusal);
        // Google's clients come with a secret: without one in oauth.cfg the
        // sysop types it here once, and it is stored protected as the password is.
        if (settings && settings->clientSecret.isEmpty() && settings->provider == QLatin1String("google")) {
            const std::optional<QString> secret = askClientSecret();
            if (!secret || secret->isEmpty()) {
                LabelTest->setText(tr("Not signed in: Google wants the client secret of the OAuth client, and "
                                      "oauth.cfg has none"));
                return;
            }
            WriteProtectedOAuthSecret(station_, *secret);
            // Read again so that the sign-in uses what has just been stored. This read can come
            // back empty as well, so the check for missing settings has to stand after this block.
            settings = SignInSettings(station_.AppDir, refusal);
        }
        if (!settings) {
            LabelTest->setText(refusal.text);
            return;
        }
        startSignIn(*settings);
    } catch (const Failure &failure) {
        LabelTest->setText(failure.text());
    }
}

void TabSettings::startSignIn(const OAuthSettings &settings)
{
    // The page is the parent, so a sign-in still under way is deleted with it.
    signIn_ = new LoopbackSignIn(station_.AppDir, settings, station_.secrets, openBrowser, 0, this);
    connect(signIn_, &LoopbackSignIn::finished, this, [this](const SignInResult &result) {
        LabelTest->setText(result.text);
        // Deletion is put off because this runs inside a signal of the object itself. The pointer
        // is cleared at once, so the next click can start a new sign-in.
        signIn_->deleteLater();
        signIn_ = nullptr;
        ButtonSignIn->setEnabled(true);
    });
    ButtonSignIn->setEnabled(false);
    LabelTest->setText(tr("Signing in: finish the sign-in in the browser..."));
    // Comes last so that the connection, the button and the message are in place should finished
    // arrive at once; otherwise the lines above would overwrite the outcome and leave the button
    // disabled.
    signIn_->start();
}

void TabSettings::showTestOutcome()
{
    QStringList lines;
    try {
        // result() throws again, in this thread, what the worker threw. The message below then
        // takes the place of the list, and the code after it still frees the button for another
        // test.
        for (const ServerCheck &check : testWatcher_->result())
            lines.append(check.text());
    } catch (const std::exception &error) {
        lines = QStringList{tr("The test ended early: %1").arg(QString::fromLocal8Bit(error.what()))};
    }
    // Both values go into a single arg() call, so a "%1" or "%2" inside a check's text is not
    // taken for a placeholder.
    LabelTest->setText(
        tr("Test at %1:\n%2")
            .arg(station_.clock.now().toString(QStringLiteral("HH:mm:ss")), lines.join(QLatin1Char('\n'))));
    testing_ = false;
    ButtonTest->setEnabled(true);
}

void TabSettings::showFirstRunNote(const QString &missing)
{
    LabelFirstRun->setText(missing.isEmpty() ? QString()
                                             : tr("Before the first GO!: fill in %1, then Save.").arg(missing));
    // An empty text hides the label, so it takes no room in the layout once the settings are
    // complete.
    LabelFirstRun->setVisible(!missing.isEmpty());
}

// One empty host is enough to name both servers, and one short directory to name both directories.
// With an empty PopHost, an address filled in and an ExportDir of "/ab", three characters, the
// result is "the SMTP and POP servers, the two FBB directories". An empty result means that
// nothing is missing.
QString MissingSettings(const Station &s)
{
    QStringList missing;
    if (s.SmtpHost.trimmed().isEmpty() || s.PopHost.trimmed().isEmpty())
        missing.append(QObject::tr("the SMTP and POP servers"));
    if (s.EmailAddress.trimmed().isEmpty())
        missing.append(QObject::tr("your e-mail address"));
    // A session refuses directory settings shorter than this.
    if (s.ExportDir.size() < 4 || s.MailInDir.size() < 4)
        missing.append(QObject::tr("the two FBB directories"));
    return missing.join(QStringLiteral(", "));
}

void TabSettings::shown()
{
    // Renews the station's values from disk; copying them into the fields is left to
    // showSettings(), through settingsRead().
    ReadMainSettings(station_, station_);
}

bool TabSettings::save()
{
    // A refused port is passed on as false, and the first-run note keeps its text. After a good
    // save the station holds the new values, so the note is worked out from them.
    if (!ButtonSaveSettingsClick())
        return false;
    showFirstRunNote(MissingSettings(station_));
    return true;
}

void TabSettings::discard()
{
    // Typed values reach the station only in a save, so reading the file again is enough to drop
    // them there.
    ReadMainSettings(station_, station_);
}

void TabSettings::settingsRead()
{
    showSettings();
}

} // namespace zorvik
