#pragma once

#include "app/Tab.h"

#include "app/Widgets.h"
#include "session/ConnectionCheck.h"

#include <QFutureWatcher>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;

namespace zorvik {

class LoopbackSignIn;
class Station;
struct OAuthSettings;

// "Settings": the ten main settings.
class TabSettings : public Tab {
    Q_OBJECT
public:
    TabSettings(Station &station, const Guard &guard, QWidget *parent = nullptr);

    void shown() override;
    bool save() override;
    void discard() override;
    void settingsRead() override;

    // The station's main settings into the fields.
    void showSettings();
    // Saves zorvik.cfg; false (nothing saved, the field focused and the
    // status line saying why) when a port is not a number from 1 to 65535.
    bool ButtonSaveSettingsClick();
    // The first-run line above the fields: what is still to fill in (empty: hidden).
    void showFirstRunNote(const QString &missing);
    // Test: the SMTP and POP3 settings as they stand in the fields (saved or
    // not) are tried on a worker thread; the outcome per server appears in
    // LabelTest. A press while a test runs does nothing.
    void ButtonTestClick();
    bool testRunning() const { return testing_; }
    // Sign in…: the station's OAuth2 sign-in (oauth.cfg, method signin)
    // through the system browser and a redirect to 127.0.0.1; the outcome
    // appears in LabelTest. A press while one runs does nothing.
    void ButtonSignInClick();
    bool signInRunning() const { return signIn_ != nullptr; }
    // Where the sign-in sends the browser: the desktop's default one.
    std::function<void(const QUrl &)> openBrowser;
    // Asks the sysop for the OAuth client's secret (hidden as typed);
    // nothing when the question is cancelled.
    std::function<std::optional<QString>()> askClientSecret;

    // What Test runs on the worker thread, with a copy of the fields.
    std::function<QList<ServerCheck>(const ConnectionCheckSettings &)> checkConnections = CheckConnections;

    QLineEdit *Edit1;  // SMTP host
    QLineEdit *Edit2;  // SMTP port
    QLineEdit *Edit10; // POP host
    QLineEdit *Edit11; // POP port
    QLineEdit *Edit3;  // user id
    QLineEdit *Edit8;  // password
    QLineEdit *Edit4;  // user name
    QLineEdit *Edit5;  // e-mail address
    QLineEdit *Edit6;  // export directory
    QLineEdit *Edit7;  // MAIL.IN directory
    QPushButton *ButtonSaveSettings;
    QPushButton *ButtonInclude;
    QPushButton *ButtonTest;
    QPushButton *ButtonSignIn;
    QLabel *LabelFirstRun;
    QLabel *LabelTest; // the last test's outcome, one line per server; hidden before the first

private:
    void showTestOutcome();
    void startSignIn(const OAuthSettings &settings);

    Station &station_;
    QFutureWatcher<QList<ServerCheck>> *testWatcher_;
    bool testing_ = false;
    LoopbackSignIn *signIn_ = nullptr;
};

// What a station still needs before a session can run, in words for the
// first-run line ("the SMTP server, the FBB directories"); empty when complete.
QString MissingSettings(const Station &station);

} // namespace zorvik
