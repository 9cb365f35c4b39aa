#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace zorvik::test {

// The environment a test runs the real program in, as cron would: this
// process's without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
// removed) and, where one is given, with the program's private data folder
// (XDG_DATA_HOME: its secret key and its trash).
inline QProcessEnvironment WindowlessEnvironment(const QString &dataHome = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

} // namespace zorvik::test
