#pragma once

#include <QProcess>

namespace zorvik::test {

// The PID of a process that has ended (and been reaped): the owner of a lock
// a killed ZORVIK left behind.
inline qint64 EndedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace zorvik::test
