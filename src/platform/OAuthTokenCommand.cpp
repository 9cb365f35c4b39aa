/*
 * Runs a configured program and takes the first line of its output as the access token.
 * SplitCommandLine() makes a word list from a command line; TokenCommand takes such a list, its
 * first word being the program. accessToken() starts the process and waits in a local event loop,
 * whose handlers collect both outputs until the process ends, fails to start or runs out of time.
 * Only then are the outcomes told apart, in an order that matters, and the token checked.
 */
#include "platform/OAuthTokenCommand.h"

#include "platform/Failure.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <glib.h>

namespace zorvik {

namespace {

// More than any token; what a runaway command prints beyond it is dropped.
constexpr qint64 MaxOutput = 64 * 1024;
// Counts characters of the text on one line; the buffer it comes from is bounded separately by
// MaxOutput.
constexpr qsizetype MaxErrorText = 500;

// The last lines of what the command wrote to standard error, on one line.
QString ErrorText(const QByteArray &stderrBytes)
{
    // An empty text gives nothing, not even the colon, so callers can append the result to any
    // message.
    QString text = QString::fromUtf8(stderrBytes).simplified();
    if (text.size() > MaxErrorText)
        text = QStringLiteral("…") + text.right(MaxErrorText);
    return text.isEmpty() ? QString() : QStringLiteral(": ") + text;
}

} // namespace

std::optional<QStringList> SplitCommandLine(const QString &line, QString &error)
{
    gint argc = 0;
    gchar **argv = nullptr;
    GError *failure = nullptr;
    if (!g_shell_parse_argv(line.toUtf8().constData(), &argc, &argv, &failure)) {
        // Blank input or a mere comment fails as well, and is reported as "no words".
        error = failure && failure->code == G_SHELL_ERROR_BAD_QUOTING ? QStringLiteral("a quote is not closed")
                                                                      : QStringLiteral("no words");
        if (failure)
            g_error_free(failure);
        return std::nullopt;
    }
    QStringList words;
    for (gint i = 0; i < argc; ++i)
        words.append(QString::fromUtf8(argv[i]));
    // The words were copied into QStrings above; the array belongs to this function and is freed
    // here.
    g_strfreev(argv);
    return words;
}

TokenCommand::TokenCommand(QStringList command, int timeLimitMs)
    : command_(std::move(command)), timeLimitMs_(timeLimitMs)
{
}

// value(0) gives an empty string for an empty command, where an index would be out of range.
QString TokenCommand::remedy() const
{
    return QStringLiteral("check the token command of oauth.cfg (%1) and the sign-in it keeps").arg(command_.value(0));
}

AccessToken TokenCommand::accessToken(bool fresh)
{
    (void)fresh; // the command keeps its own tokens fresh; it is asked anew every time
    const QString program = command_.value(0);
    const QString name = QFileInfo(program).fileName();
    QProcess process;
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    QByteArray out, err;
    bool overflow = false;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += process.readAllStandardOutput();
        // Once set, overflow stays set: the output is refused below even if its first line looks
        // like a token.
        if (out.size() > MaxOutput) {
            overflow = true;
            out.truncate(MaxOutput);
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, [&] {
        err += process.readAllStandardError();
        // Keeps the end rather than the beginning, since ErrorText() quotes the last lines.
        if (err.size() > MaxOutput)
            err = err.right(MaxOutput);
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that never started emits no finished(), so without this the loop would run until
    // the time limit. Other errors do not end the wait.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    process.start(program, command_.mid(1));
    // A command that asks for input gets end of file at once instead of waiting for it until the
    // limit.
    process.closeWriteChannel();
    limit.start(timeLimitMs_);
    // The failure to start can be reported within start() already. The quit() is then lost, as the
    // loop is not running yet, so the loop must not be entered.
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.error() == QProcess::FailedToStart)
        throw Failure(FailureKind::Permanent,
                      QStringLiteral("The token command %1 cannot be started: %2").arg(program, process.errorString()));
    // Must come before the exit checks, which would take the killed process for a crash and make
    // the failure permanent. The short wait lets the killed process end before its QProcess is
    // destroyed.
    if (timedOut) {
        process.kill();
        process.waitForFinished(2000);
        throw Failure(FailureKind::Temporary,
                      QStringLiteral("The token command %1 gave no token within %2 s and was stopped%3")
                          .arg(name)
                          .arg(timeLimitMs_ / 1000.0)
                          .arg(ErrorText(err + process.readAllStandardError())));
    }
    // Picks up what may still be unread when the loop ends.
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is told apart first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Failure(FailureKind::Permanent,
                      process.exitStatus() != QProcess::NormalExit
                          ? QStringLiteral("The token command %1 crashed%2").arg(name, ErrorText(err))
                          : QStringLiteral("The token command %1 failed with exit status %2%3")
                                .arg(name)
                                .arg(process.exitCode())
                                .arg(ErrorText(err)));
    // The token is the first line; a token has no blanks or control characters.
    const qsizetype end = out.indexOf('\n');
    // Output without a newline counts as one line. Trimming also removes a carriage return:
    // "abc\r\n" gives "abc". A blank first line gives no token, whatever follows it.
    const QByteArray token = (end < 0 ? out : out.left(end)).trimmed();
    bool clean = !token.isEmpty() && !overflow;
    // Accepts the bytes 0x21 to 0x7e only, so a blank inside the line or any byte beyond ASCII
    // refuses it, and fromLatin1() below loses nothing.
    for (const char c : token)
        clean = clean && static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    if (!clean)
        throw Failure(FailureKind::Permanent,
                      QStringLiteral("The token command %1 printed no token%2").arg(name, ErrorText(err)));
    // The expiry stays invalid, as the command tells none.
    return {QString::fromLatin1(token), {}};
}

} // namespace zorvik
