#include "config/OAuthSettings.h"

#include "core/TextFile.h"
#include "platform/Failure.h"
#include "platform/OAuthTokenCommand.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace zorvik {

namespace {

// The addresses and scope a known provider stands for; a line in the file overrides the matching
// entry.
struct Preset {
    const char *name;
    const char *authUrl;
    const char *tokenUrl;
    const char *deviceUrl; // empty: the provider allows no device flow for mail
    const char *scope;
};

// Microsoft's common tenant takes personal and work accounts alike; Google
// keeps https://mail.google.com/ out of its device flow.
const Preset Presets[] = {
    {"microsoft", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
     "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/POP.AccessAsUser.All "
     "https://outlook.office.com/SMTP.Send offline_access"},
    {"google", "https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token", "",
     "https://mail.google.com/"},
};

// A key outside this list stops the parse, so a misspelt one is reported and not silently ignored.
// The list is also printed in that error, in this order.
const QStringList Keys{QStringLiteral("method"),    QStringLiteral("command"),       QStringLiteral("provider"),
                       QStringLiteral("client-id"), QStringLiteral("client-secret"), QStringLiteral("auth-url"),
                       QStringLiteral("token-url"), QStringLiteral("device-url"),    QStringLiteral("scope"),
                       QStringLiteral("servers")};

// https, or http to this machine (a test's token service, a local bridge).
bool UsableUrl(const QString &text)
{
    // StrictMode refuses malformed addresses where the default mode would try to repair them.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http") && !address.isNull() && address.isLoopback();
}

} // namespace

OAuthSettings ParseOAuthSettings(const QStringList &lines, const QString &fileName)
{
    static const QRegularExpression blank(QStringLiteral("[ \\t]"));
    OAuthSettings settings;
    QHash<QString, int> lineOf;
    QHash<QString, QString> value;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // Skipped lines still count in i, so the numbers in errors match what an editor shows.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first space or tab ends the key; later ones belong to the value, which a command
        // line or a list of scopes needs.
        const qsizetype gap = line.indexOf(blank);
        // Without a gap the index is -1 and left() returns the whole line, so a bare "scope" is a
        // known key that then fails for having no value. Keys are matched in lower case; values
        // keep their case.
        const QString key = line.left(gap).toLower();
        const QString rest = gap < 0 ? QString() : line.mid(gap + 1).trimmed();
        if (!Keys.contains(key))
            throw Failure::settings(fileName, i + 1,
                                    QStringLiteral("unknown key \"%1\"; expected one of %2")
                                        .arg(line.left(gap), Keys.join(QLatin1String(", "))));
        // A repeated key is refused rather than letting the later line win; the error names both
        // lines.
        if (lineOf.contains(key))
            throw Failure::settings(
                fileName, i + 1,
                QStringLiteral("%1 is given twice (first on line %2)").arg(key).arg(lineOf.value(key)));
        if (rest.isEmpty())
            throw Failure::settings(fileName, i + 1, QStringLiteral("%1 has no value").arg(key));
        lineOf.insert(key, i + 1);
        value.insert(key, rest);
    }
    // Builds the failure for the caller to throw, on the line that gave the key. A key that is not
    // in the file gives 0 from lineOf.
    const auto problem = [&](const char *key, const QString &what) {
        return Failure::settings(fileName, lineOf.value(QLatin1String(key)), what);
    };

    const QString method = value.value(QStringLiteral("method"));
    if (method.isEmpty())
        throw Failure::settings(fileName, 0,
                                QStringLiteral("expected a method line: \"method command\" or \"method signin\""));
    if (method == QLatin1String("command"))
        settings.method = OAuthSettings::Method::Command;
    else if (method == QLatin1String("signin"))
        settings.method = OAuthSettings::Method::SignIn;
    else
        throw problem("method", QStringLiteral("expected command or signin, found \"%1\"").arg(method));

    // Without this line the list stays empty. The names are compared as typed, so "SMTP" is
    // refused.
    if (value.contains(QStringLiteral("servers"))) {
        settings.servers = value.value(QStringLiteral("servers")).split(blank, Qt::SkipEmptyParts);
        for (const QString &server : std::as_const(settings.servers))
            if (server != QLatin1String("smtp") && server != QLatin1String("pop3") && server != QLatin1String("imap"))
                throw problem("servers", QStringLiteral("expected smtp, pop3 or imap, found \"%1\"").arg(server));
    }

    // This method ends here: sign-in keys in the same file must still be known and have a value,
    // but their contents are not checked.
    if (settings.method == OAuthSettings::Method::Command) {
        if (!value.contains(QStringLiteral("command")))
            throw Failure::settings(fileName, 0, QStringLiteral("method command needs a command line"));
        QString error;
        // An empty result means the words could not be split; error then holds the reason for the
        // message.
        const std::optional<QStringList> words = SplitCommandLine(value.value(QStringLiteral("command")), error);
        if (!words)
            throw problem("command", QStringLiteral("the command line cannot be read: %1").arg(error));
        settings.command = *words;
        return settings;
    }

    // Leaving out the provider line is the same as writing "provider custom": the addresses and
    // the scope must then come from the file.
    settings.provider = value.value(QStringLiteral("provider"), QStringLiteral("custom"));
    const Preset *preset = nullptr;
    for (const Preset &candidate : Presets)
        if (settings.provider == QLatin1String(candidate.name))
            preset = &candidate;
    if (!preset && settings.provider != QLatin1String("custom"))
        throw problem("provider",
                      QStringLiteral("expected microsoft, google or custom, found \"%1\"").arg(settings.provider));
    // A value from the file wins, then the preset's, and without a preset the result is empty.
    // With "provider google" and a scope line of its own, only the scope differs from the preset.
    const auto take = [&](const char *key, const char *fallback) {
        return value.value(QLatin1String(key), preset ? QLatin1String(fallback) : QString());
    };
    settings.clientId = value.value(QStringLiteral("client-id"));
    settings.clientSecret = value.value(QStringLiteral("client-secret"));
    // Stays 0 when the file has no client-secret line.
    settings.clientSecretLine = lineOf.value(QStringLiteral("client-secret"));
    settings.authUrl = take("auth-url", preset ? preset->authUrl : "");
    settings.tokenUrl = take("token-url", preset ? preset->tokenUrl : "");
    settings.deviceUrl = take("device-url", preset ? preset->deviceUrl : "");
    settings.scope = take("scope", preset ? preset->scope : "");
    if (settings.clientId.isEmpty())
        throw Failure::settings(
            fileName, 0,
            QStringLiteral("method signin needs the client-id of the application registered with the provider"));
    // Checks the form of the addresses that are set; an empty one passes here, since the checks
    // below decide which may be missing. Google's preset, for one, has no device address.
    for (const char *key : {"auth-url", "token-url", "device-url"}) {
        const QString url = key == QLatin1String("auth-url")    ? settings.authUrl
                            : key == QLatin1String("token-url") ? settings.tokenUrl
                                                                : settings.deviceUrl;
        if (!url.isEmpty() && !UsableUrl(url))
            throw problem(
                key,
                QStringLiteral("expected an https address (http only to 127.0.0.1 or ::1), found \"%1\"").arg(url));
    }
    // From here on only a custom provider can fail: both presets fill the token address, the
    // sign-in address and the scope.
    if (settings.tokenUrl.isEmpty())
        throw Failure::settings(fileName, 0, QStringLiteral("provider custom needs a token-url"));
    // Either way of signing in is enough; only a file that gives neither is refused.
    if (settings.authUrl.isEmpty() && settings.deviceUrl.isEmpty())
        throw Failure::settings(fileName, 0, QStringLiteral("provider custom needs an auth-url or a device-url"));
    if (settings.scope.isEmpty())
        throw Failure::settings(fileName, 0, QStringLiteral("provider custom needs a scope"));
    return settings;
}

// An empty result means there is no oauth.cfg.
std::optional<OAuthSettings> ReadOAuthSettings(const QString &stationDir)
{
    const QString path = stationDir + QStringLiteral("/") + QLatin1String(OAuthFileName);
    // A file that is there but cannot be read stops the session: falling
    // back to the password would send it where the sysop meant a token.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QStringList lines;
    try {
        lines = ReadTextLines(path);
    } catch (const Failure &e) {
        throw Failure::settings(QLatin1String(OAuthFileName), 0, e.text());
    }
    return ParseOAuthSettings(lines, QLatin1String(OAuthFileName));
}

QString OAuthServerName(const QString &protocol)
{
    // Brings a protocol name to the spelling of the servers line: "POP" becomes "pop3", "SMTP"
    // becomes "smtp".
    const QString lower = protocol.toLower();
    return lower == QLatin1String("pop") ? QStringLiteral("pop3") : lower;
}

} // namespace zorvik
