#include "core/Log.h"

#include "core/FileUtils.h"
#include "core/Station.h"
#include "core/TextFile.h"

#include <QDir>

namespace zorvik {

namespace {

const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends to a log that opens for reading and writing, else creates it anew.
void WriteEntry(const QString &relativeName, const QString &absolutePath, const QStringList &lines)
{
    AppendTextLines(absolutePath, lines, /*createAnew=*/!FileReadable(relativeName));
}

} // namespace

QString TimeStamp(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return QString::fromLatin1("%1, %2 %3 %4 %5:%6:%7  %8")
        .arg(QLatin1String(DayNames[date.dayOfWeek() % 7]))
        .arg(date.day())
        .arg(QLatin1String(MonthNames[date.month() - 1]))
        .arg(date.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec());
}

QString TimeStamp(const Station &station)
{
    return TimeStamp(station.clock.now());
}

void WriteLog(Station &station, const QString &message)
{
    const QString indent = QStringLiteral("   ");
    station.view.addMemoLine(indent + TimeStamp(station));
    station.view.addMemoLine(message);
    station.view.processEvents();
    QDir::setCurrent(station.AppDir);
    WriteEntry(QStringLiteral("zorvik.log"), station.inAppDir(QStringLiteral("zorvik.log")),
               {indent + TimeStamp(station), message});
    WriteEntry(QStringLiteral("session.log"), station.inAppDir(QStringLiteral("session.log")),
               {indent + TimeStamp(station), message});
}

void WriteConnectLog(Station &station, const QString &message)
{
    QDir::setCurrent(station.AppDir);
    WriteEntry(QStringLiteral("connect.log"), station.inAppDir(QStringLiteral("connect.log")),
               {TimeStamp(station) + QStringLiteral(" : ") + message});
}

} // namespace zorvik
