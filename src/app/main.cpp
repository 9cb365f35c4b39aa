#include "app/TForm1.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool DisplayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char **argv)
{
    const bool hasParameter = argc > 1;
    bool headless = false;
    if (!DisplayAvailable()) {
        if (!hasParameter) {
            std::fprintf(stderr,
                         "zorvik: no display found. Start it on a desktop, or give a session word\n"
                         "(GO, SEND or RECEIVE) to run one session without a window.\n");
            return 2;
        }
        // A command-line session on a machine without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        headless = true;
        // Qt wants a private runtime folder; make the one it would pick
        // instead of warning about it on every cron run.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QByteArray runtime = "/tmp/runtime-" + QByteArray::number(uint(getuid()));
            if (mkdir(runtime.constData(), 0700) == 0 || errno == EEXIST)
                qputenv("XDG_RUNTIME_DIR", runtime);
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvik"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        headless = true;

    zorvik::TForm1 form(QApplication::arguments().mid(1), headless);
    form.FormCreate();
    if (form.exitRequested())
        return form.exitCode();
    if (headless && form.station().Arguments.size() != 1) {
        std::fprintf(stderr, "zorvik: without a display give exactly one session word (GO, SEND or RECEIVE).\n");
        return 2;
    }
    if (!headless) {
        form.show();
        // Started as a tray icon: the window goes away at the first second.
        if (form.station().StartInTray)
            QTimer::singleShot(1000, &form, [&form] { form.ButtonHideClick(); });
    }
    return QApplication::exec();
}
