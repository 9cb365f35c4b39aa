#pragma once

#include <QList>
#include <QString>

namespace zorvik {

// The common ways a session fails, each with what the sysop does about it.
enum class FailureCase {
    None,
    SettingsLine, // "export.cfg:7: ..."
    Certificate,  // the server's certificate is not trusted
    LoginRefused, // user name or password refused
    RelayDenied,  // the server will not pass the mail on
    MailboxFull,  // a mailbox over its quota
    Refused,      // nothing takes connections on that port
    HostNotFound, // the server's name is unknown
    TimedOut,     // the server did not answer in time
    Lost,         // the connection broke off
    DiskFull,     // no room left on the disk
    BbsLock,      // the BBS holds its lock or has not imported MAIL.IN yet
};

struct AdviceEntry {
    FailureCase failure;
    QString name;   // "Connection refused"
    QString advice; // a sentence: what to do, and where
};

// Every case with its advice, in the order the failure texts are matched.
const QList<AdviceEntry> &AdviceTable();

// The case a failure text (as the log shows it) and its server reply code belong to.
FailureCase FailureCaseOf(const QString &text, int replyCode = 0);

// What to do about the failure; empty when the text is none of the common cases.
QString AdviceFor(const QString &text, int replyCode = 0);

} // namespace zorvik
