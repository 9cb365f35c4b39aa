#include "inbound/SysopReport.h"

#include "config/ReportSettings.h"
#include "core/AppendJournal.h"
#include "core/BbsText.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/StationCore.h"
#include "inbound/SenderCheck.h"

#include <QDir>
#include <QFile>

namespace zorvik {

QString SysopMessageLine(const ReportSettings &report)
{
    return QStringLiteral("SP ") + report.SysopCall + QStringLiteral(" @ ") + report.BbsCall +
           QStringLiteral(" < ZORVIK");
}

void SysopReport(StationCore &station, const ReportSettings &report)
{
    WriteLog(station, QStringLiteral("Generating Report"));
    const QString mailIn = station.inAppDir(QStringLiteral("MAIL.IN"));
    const QString sessionLog = station.inAppDir(QStringLiteral("session.log"));
    const QString totalMes = station.inAppDir(QStringLiteral("mes/totalmes.mes"));

    // The copy of the fetched mail leaves mes only once MAIL.IN holds it on disk.
    const QStringList consumed = FileReadable(totalMes) ? QStringList{totalMes} : QStringList();
    AppendAndConsume(
        station, mailIn, ReportJournal(station),
        [&](QFile &out) {
            if (report.ReportOptions[ReportOption::SendSessionLog] && FileReadable(sessionLog)) {
                const QString header = SysopMessageLine(report) + QStringLiteral("\r\n") +
                                       QStringLiteral("* * ZORVIK REPORT : SESSION.LOG * *\r\n\r\n") +
                                       QStringLiteral("Hi ") + report.SysopName +
                                       QStringLiteral(", This is the SESSION.LOG of ") + TimeStamp(station) +
                                       QStringLiteral("\r\n\r\n");
                WriteBytes(out, header.toLatin1());
                WriteLog(station, QStringLiteral("Adding SESSION.TXT to Report-file"));
                // Log lines can carry outside text (a server's reply): none of them
                // may end the message early.
                // The BBS also ends a line at a lone LF, which the reader keeps
                // inside the line: that may not start a line of its own either.
                CopyImportLines(sessionLog, out, [](QByteArray &line) {
                    line.replace('\n', ' ');
                    if (EndsBbsMessage(line))
                        line.prepend(' ');
                });
                WriteBytes(out, "\r\n/EX\r\n");
            }
            // Held mail always goes to the sysop: someone tried to send traffic in.
            const QStringList held = TakeHeldForReport(station.AppDir);
            if (!held.isEmpty()) {
                QByteArray text =
                    (SysopMessageLine(report) + QStringLiteral("\r\n") +
                     QStringLiteral("* * ZORVIK REPORT : HELD MAIL * *\r\n\r\n") + QStringLiteral("Hi ") +
                     report.SysopName +
                     QStringLiteral(", these mails were held and not imported (they are in the held folder):\r\n\r\n"))
                        .toLatin1();
                for (const QString &line : held) {
                    const QByteArray bytes = line.toLatin1();
                    text += (EndsBbsMessage(bytes) ? " " + bytes : bytes) + "\r\n";
                }
                WriteLog(station, QStringLiteral("Adding the held mail to Report-file"));
                WriteBytes(out, text + "\r\n/EX\r\n");
            }
            if (report.ReportOptions[ReportOption::SendMailCopy] && FileReadable(totalMes)) {
                WriteLog(station, QStringLiteral("Adding TOTALMES.MES (All email) to Report-file"));
                CopyImportLines(totalMes, out);
            }
        },
        consumed, false);
}

QString ReportJournal(const StationCore &station)
{
    return station.inAppDir(QStringLiteral("report.journal"));
}

} // namespace zorvik
