#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zorvik::test {

// Real Postfix and Dovecot on 127.0.0.1 for one test, in a directory of its
// own, started and stopped by scripts/mailstack. Users are "name:password";
// their address is name@localhost.
class MailStack {
public:
    // oauthIntrospection: Dovecot (and Postfix through it) also takes XOAUTH2
    // and OAUTHBEARER, asking that endpoint (TokenService) about each token.
    // Without chunking the server offers no BDAT: each message goes with DATA.
    explicit MailStack(const QStringList &users, bool tls = false, const QString &oauthIntrospection = QString(),
                       bool chunking = true);
    ~MailStack();

    bool running() const { return running_; }
    QString error() const { return error_; }

    quint16 smtpPort = 0;
    quint16 popPort = 0;
    quint16 imapPort = 0;
    QString caFile() const { return dir_ + QStringLiteral("/cacert.pem"); }

    // Messages in a user's mailbox (or in one of its folders), oldest first.
    QList<QByteArray> messages(const QString &user, const QString &folder = {}) const;
    // Gives the user's INBOX a new UIDVALIDITY and its messages new UIDs, as
    // a server does whose index was rebuilt. No IMAP session may be open.
    bool renumber(const QString &user, quint32 uidValidity) const;
    // Waits (up to ten seconds) until the mailbox holds that many messages.
    bool waitForCount(const QString &user, int count) const;
    // Puts a message straight into a user's mailbox.
    void deliver(const QString &user, const QByteArray &message);
    // What a server has logged so far: "dovecot.log" or "postfix.log".
    QByteArray log(const QString &name) const;

private:
    QStringList mailFiles(const QString &user, const QString &folder = {}) const;

    QString dir_;
    // A stack with --tls listens on the fixed ports 465, 587 and 995: across
    // test runs of other build trees on this machine only one such stack runs
    // at a time, held by a lock on a file of the machine's temporary folder.
    int fixedPortsLock_ = -1;
    bool running_ = false;
    QString error_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
quint16 FreePort();

} // namespace zorvik::test
