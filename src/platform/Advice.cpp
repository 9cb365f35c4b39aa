/*
 * Sorts a failure's text and server reply code into one of a few common cases and finds the
 * sentence that tells the sysop what to do. AdviceFor is the way in: it asks FailureCaseOf for the
 * case, then looks that case up in AdviceTable. Matching goes by fixed words in the text, so
 * rewording a message elsewhere in the program can change its case. When several tests would
 * match, the earliest one in FailureCaseOf wins.
 */
#include "platform/Advice.h"

#include <QRegularExpression>

namespace zorvik {

// The table is built on the first call and kept for the life of the program, so the reference
// stays valid. Every case but None has one entry; a new case needs one too, or AdviceFor finds
// nothing for it.
const QList<AdviceEntry> &AdviceTable()
{
    static const QList<AdviceEntry> table{
        {FailureCase::SettingsLine, QStringLiteral("A settings line"),
         QStringLiteral("Correct the line named on the tab it belongs to and Save, or run zorvik --check-config to "
                        "list every line that cannot be used.")},
        {FailureCase::Certificate, QStringLiteral("Certificate not trusted"),
         QStringLiteral("For a server of your own, put its CA certificate as cacert.pem in the station directory; "
                        "otherwise check the server name on the Settings tab, then press Test.")},
        {FailureCase::LoginRefused, QStringLiteral("Login refused"),
         QStringLiteral("Check the logon name and password on the Settings tab and press Test; many providers want "
                        "an app password or a sign-in allowed on their web page first.")},
        {FailureCase::RelayDenied, QStringLiteral("Relay denied"),
         QStringLiteral("The server does not pass on mail from this sender: use the provider's port 587 or 465 with "
                        "login, and your account's own address as the e-mail address on the Settings tab.")},
        {FailureCase::MailboxFull, QStringLiteral("Mailbox full"),
         QStringLiteral("A mailbox is over its quota: empty it (or ask its owner to); the mail waits and goes out in "
                        "the next session.")},
        {FailureCase::Refused, QStringLiteral("Connection refused"),
         QStringLiteral("Nothing takes connections on that port: check the server name and port on the Settings tab "
                        "(587 or 465 for most providers) and press Test.")},
        {FailureCase::HostNotFound, QStringLiteral("Server not found"),
         QStringLiteral("Check the spelling of the server name on the Settings tab and that this machine is online, "
                        "then press Test.")},
        {FailureCase::TimedOut, QStringLiteral("Timed out"),
         QStringLiteral("The server did not answer in time: check that this machine is online and the port is "
                        "right (Test on the Settings tab); the next session tries again.")},
        {FailureCase::Lost, QStringLiteral("Connection lost"),
         QStringLiteral("Nothing is lost: the next session carries on where this one broke off; if it keeps "
                        "happening, press Test on the Settings tab.")},
        {FailureCase::DiskFull, QStringLiteral("Disk full"),
         QStringLiteral("Make room on the disk of the station directory (fewer days of backups on the EXTRA tab "
                        "help); nothing was lost, the next session carries on.")},
        {FailureCase::BbsLock, QStringLiteral("BBS lock held"),
         QStringLiteral("The BBS has not yet taken MAIL.IN or holds its lock: let it finish (remove a mail.lck left "
                        "behind only with the BBS stopped); the next session tries again.")},
    };
    return table;
}

FailureCase FailureCaseOf(const QString &text, int replyCode)
{
    // Wants a name, a line number and both colons: "export.cfg:7: bad row" matches, "export.cfg:
    // bad row" does not. The name must start the text or follow white space or a slash, so a full
    // path with slashes matches as well.
    static const QRegularExpression settingsLine(
        QStringLiteral("(?:^|[\\s/])(?:ZORVIK_TIME_LIMITS|[\\w.-]+\\.(?:cfg|grp|key|txt|pem)):\\d+: "));
    const auto has = [&text](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Tested first because the problem named after the line number may hold words of a later test,
    // such as "certificate".
    if (settingsLine.match(text).hasMatch())
        return FailureCase::SettingsLine;
    if (has("certificate"))
        return FailureCase::Certificate;
    // Either the code or the words will do. An IMAP refusal carries reply code 0 and is known by
    // the words "Login refused" alone.
    if (replyCode == 535 || has("Login refused") || has("[AUTH]") || has("authentication failed"))
        return FailureCase::LoginRefused;
    // Code 554 by itself says too little, so it counts only together with the status 5.7.1.
    if (has("relay") || (replyCode == 554 && has("5.7.1")))
        return FailureCase::RelayDenied;
    if (replyCode == 552 || has("quota") || has("mailbox full") || has("mailbox is full"))
        return FailureCase::MailboxFull;
    if (has("No space left") || has("disk full") || has("disk is full"))
        return FailureCase::DiskFull;
    if (has("mail.lck") || has("LOCKed") || has("MAIL.IN not yet imported") || has("unimported MAIL.IN"))
        return FailureCase::BbsLock;
    // The peer may be any run without white space: "Connection to host:587 refused" matches.
    static const QRegularExpression refused(QStringLiteral("Connection to \\S+ refused"));
    if (refused.match(text).hasMatch())
        return FailureCase::Refused;
    static const QRegularExpression notFound(QStringLiteral("Host \\S+ not found"));
    if (notFound.match(text).hasMatch())
        return FailureCase::HostNotFound;
    // Stands before the test for a lost connection, so a text that holds both wordings counts as
    // timed out.
    if (has("Timed out"))
        return FailureCase::TimedOut;
    static const QRegularExpression lost(QStringLiteral("Connection to \\S+ lost"));
    if (lost.match(text).hasMatch())
        return FailureCase::Lost;
    return FailureCase::None;
}

QString AdviceFor(const QString &text, int replyCode)
{
    // None has no entry in the table, so the loop finds nothing for it and the result is empty.
    const FailureCase failure = FailureCaseOf(text, replyCode);
    for (const AdviceEntry &entry : AdviceTable())
        if (entry.failure == failure)
            return entry.advice;
    return {};
}

} // namespace zorvik
