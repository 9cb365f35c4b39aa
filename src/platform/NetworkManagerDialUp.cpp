/*
 * Lists, dials and hangs up NetworkManager connections over the D-Bus system bus. A profile is
 * found by its id and activated asynchronously; the reply supplies the path of the active
 * connection, which is kept so the program can later hang up the link it dialled itself. Listing
 * and hanging up block until NetworkManager answers and throw std::runtime_error on failure,
 * whereas dialling reports an unknown entry or a refused activation through the events object, if
 * one is set.
 */
#include "platform/NetworkManagerDialUp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

using ConnectionSettings = QMap<QString, QVariantMap>;
// Lets QVariant and QDBusReply hold the nested map GetSettings returns; registration for D-Bus is
// done in Bus().
Q_DECLARE_METATYPE(ConnectionSettings)

namespace zorvik {

namespace {

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString ManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString SettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString ManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString SettingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString ProfileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString ActiveIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
constexpr uint StateActivated = 2;

// The static initialiser registers the settings type once, on first use. Interfaces here are made
// from Bus(), so this has happened before a GetSettings reply is decoded.
QDBusConnection Bus()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<ConnectionSettings>();
        return true;
    }();
    (void)registered;
    return QDBusConnection::systemBus();
}

[[noreturn]] void Fail(const QString &what, const QDBusError &error)
{
    throw std::runtime_error((what + QStringLiteral(": ") + error.message()).toStdString());
}

// An array of object paths inside a variant usually arrives as an undecoded QDBusArgument and has
// to be streamed out; a value that is already a list is taken by the cast.
QList<QDBusObjectPath> Paths(const QVariant &value)
{
    QList<QDBusObjectPath> paths;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument >> paths;
    } else {
        paths = qvariant_cast<QList<QDBusObjectPath>>(value);
    }
    return paths;
}

// Id and type of a profile.
std::pair<QString, QString> Profile(const QString &path)
{
    QDBusInterface profile(Service, path, ProfileIface, Bus());
    const QDBusReply<ConnectionSettings> settings = profile.call(QStringLiteral("GetSettings"));
    if (!settings.isValid())
        Fail(QStringLiteral("Cannot read the connection %1").arg(path), settings.error());
    const QVariantMap connection = settings.value().value(QStringLiteral("connection"));
    return {connection.value(QStringLiteral("id")).toString(), connection.value(QStringLiteral("type")).toString()};
}

// Numbers outside 1 to 4, such as 0, read Unknown.
QString StatusText(uint state)
{
    switch (state) {
    case 1: return QStringLiteral("Connecting");
    case 2: return QStringLiteral("Connected");
    case 3: return QStringLiteral("Disconnecting");
    case 4: return QStringLiteral("Disconnected");
    default: return QStringLiteral("Unknown");
    }
}

// Reads from the active connection interface, so path must name an active connection and not a
// profile. A failed read throws and thereby ends the whole listing in activeConnections().
QVariant Property(const QString &path, const QString &name)
{
    QDBusInterface properties(Service, path, QStringLiteral("org.freedesktop.DBus.Properties"), Bus());
    const QDBusReply<QVariant> value = properties.call(QStringLiteral("Get"), ActiveIface, name);
    if (!value.isValid())
        Fail(QStringLiteral("Cannot read the connection %1").arg(path), value.error());
    return value.value();
}

bool DialUpKind(const QString &type)
{
    static const QStringList kinds = {QStringLiteral("gsm"), QStringLiteral("cdma"), QStringLiteral("pppoe"),
                                      QStringLiteral("adsl"), QStringLiteral("bluetooth")};
    return kinds.contains(type);
}

} // namespace

NetworkManagerDialUp::NetworkManagerDialUp(QString configuredEntry) : configured_(std::move(configuredEntry)) {}

// Returns profiles of every kind, unfiltered, with one blocking GetSettings call for each.
QStringList NetworkManagerDialUp::entries()
{
    QDBusInterface settings(Service, SettingsPath, SettingsIface, Bus());
    const QDBusReply<QList<QDBusObjectPath>> list = settings.call(QStringLiteral("ListConnections"));
    if (!list.isValid())
        Fail(QStringLiteral("Cannot list the connections"), list.error());
    QStringList names;
    for (const QDBusObjectPath &path : list.value())
        names.append(Profile(path.path()).first);
    return names;
}

// Ids need not be unique: the first match in NetworkManager's order wins. An empty result means
// none matched.
QString NetworkManagerDialUp::profilePath(const QString &entry)
{
    QDBusInterface settings(Service, SettingsPath, SettingsIface, Bus());
    const QDBusReply<QList<QDBusObjectPath>> list = settings.call(QStringLiteral("ListConnections"));
    if (!list.isValid())
        Fail(QStringLiteral("Cannot list the connections"), list.error());
    for (const QDBusObjectPath &path : list.value())
        if (Profile(path.path()).first == entry)
            return path.path();
    return {};
}

// Returns before the link is up. own_ is set only when the activation reply comes, so until then
// hangUpOwn() does not act on this link.
void NetworkManagerDialUp::dial(const QString &entry)
{
    configured_ = entry; // whatever its kind, the entry we dial is the link
    if (events_)
        events_->dialUpDialing();
    const QString profile = profilePath(entry);
    if (profile.isEmpty()) {
        if (events_)
            events_->dialUpError(1, QStringLiteral("There is no connection named \"%1\"").arg(entry));
        return;
    }
    QDBusInterface manager(Service, ManagerPath, ManagerIface, Bus());
    // The two "/" paths leave the choice of device and of specific object to NetworkManager.
    const QDBusPendingCall call =
        manager.asyncCall(QStringLiteral("ActivateConnection"), QVariant::fromValue(QDBusObjectPath(profile)),
                          QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                          QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
    auto *watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            if (events_)
                events_->dialUpError(2, reply.error().message());
        } else {
            // This is the active connection's path, which DeactivateConnection takes, not the
            // profile path used to dial.
            own_ = reply.value().path();
        }
        // deleteLater, because the watcher is still emitting the signal that runs this code.
        watcher->deleteLater();
    });
}

QList<ActiveConnection> NetworkManagerDialUp::activeConnections()
{
    QDBusInterface manager(Service, ManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"), Bus());
    const QDBusReply<QVariant> property =
        manager.call(QStringLiteral("Get"), ManagerIface, QStringLiteral("ActiveConnections"));
    if (!property.isValid())
        Fail(QStringLiteral("Cannot list the active connections"), property.error());
    QList<ActiveConnection> result;
    for (const QDBusObjectPath &path : Paths(property.value())) {
        const QString id = Property(path.path(), QStringLiteral("Id")).toString();
        const QString type = Property(path.path(), QStringLiteral("Type")).toString();
        // Dial-up kinds always pass, others only by name: after dial("Office") a VPN with that id
        // is listed, while a Wi-Fi link with another id is skipped.
        if (!DialUpKind(type) && (configured_.isEmpty() || id != configured_))
            continue;
        result.append({path.path(), StatusText(Property(path.path(), QStringLiteral("State")).toUInt()), id});
    }
    return result;
}

// handle is the path that activeConnections() puts first in each item. own_ is cleared only after
// a successful call, so a failed one can be tried again with hangUpOwn().
void NetworkManagerDialUp::hangUp(const QString &handle)
{
    QDBusInterface manager(Service, ManagerPath, ManagerIface, Bus());
    const QDBusMessage reply =
        manager.call(QStringLiteral("DeactivateConnection"), QVariant::fromValue(QDBusObjectPath(handle)));
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(("Cannot hang up: " + reply.errorMessage()).toStdString());
    if (handle == own_)
        own_.clear();
}

void NetworkManagerDialUp::hangUpOwn()
{
    if (!own_.isEmpty())
        hangUp(own_);
}

// Takes the first editor installed and does not try the second if that one fails to start. True
// says only that the program was started.
bool NetworkManagerDialUp::newEntryDialog()
{
    for (const char *editor : {"nm-connection-editor", "gnome-control-center"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(editor));
        if (!program.isEmpty()) {
            const QStringList arguments = QString::fromLatin1(editor) == QStringLiteral("nm-connection-editor")
                                              ? QStringList{QStringLiteral("--create"), QStringLiteral("--type=gsm")}
                                              : QStringList{QStringLiteral("network")};
            return QProcess::startDetached(program, arguments);
        }
    }
    return false;
}

} // namespace zorvik
