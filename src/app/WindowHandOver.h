#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace zorvik {

// The running window's ear for a second start in its station: a local
// socket named after the user and the station directory. A second window
// sends "front", the running one comes to the front.
class WindowHandOver : public QObject {
public:
    explicit WindowHandOver(QObject *parent = nullptr);
    ~WindowHandOver() override;

    // Listens for the station; false when the socket cannot be made.
    bool listen(const QString &stationDir);
    // Called when a second start asks the window to come to the front.
    std::function<void()> toFront;

    // The socket's name for a station directory.
    static QString socketName(const QString &stationDir);
    // Asks the window running in the station to come to the front; false
    // when none answered within the time.
    static bool askToFront(const QString &stationDir, int waitMs = 2000);

private:
    QLocalServer *server_ = nullptr;
};

// What a start refused by the station's lock does before it exits 2: a
// second window hands over to the running one and says so on standard error;
// beside a daemon or a session, the refusal is shown in a box where there is
// a display, on standard error where there is none. Returns ExitRefused.
int RefuseSecondStart(int argc, char **argv, const QString &stationDir, qint64 holderPid, const QString &holderMode,
                      bool window);

} // namespace zorvik
