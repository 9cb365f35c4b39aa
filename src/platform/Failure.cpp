/*
 * Gives failures their text, kind and exit status, and picks the graver of two statuses. An
 * exception that is not a Failure counts as local and shows its what(). Statuses are compared by
 * Rank, because their numbers do not follow their gravity.
 */
#include "platform/Failure.h"

namespace zorvik {

int ExitStatusFor(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Temporary: return ExitTemporary;
    case FailureKind::Permanent: return ExitFailed;
    case FailureKind::Local: return ExitFailed;
    case FailureKind::Settings: return ExitSettings;
    }
    return ExitFailed;
}

namespace {

int Rank(int status)
{
    switch (status) {
    case ExitDone: return 0;
    case ExitTemporary: return 1;
    case ExitFailed: return 2;
    case ExitRefused: return 3;
    case ExitSettings: return 4;
    case ExitUsage: return 5;
    }
    return 2; // an unknown status counts as a failure
}

} // namespace

int MoreSerious(int status, int other)
{
    // ExitTemporary (75) ranks 1 and ExitFailed (1) ranks 2, so MoreSerious(75, 1) is 1. On a tie
    // status stays.
    return Rank(other) > Rank(status) ? other : status;
}

Failure Failure::settings(const QString &file, int line, const QString &problem)
{
    const QString where = line > 0 ? QStringLiteral("%1:%2").arg(file).arg(line) : file;
    Failure failure(FailureKind::Settings, where + QStringLiteral(": ") + problem);
    failure.file_ = file;
    failure.line_ = line;
    return failure;
}

QString TextOf(const std::exception &error)
{
    const auto *failure = dynamic_cast<const Failure *>(&error);
    return failure ? failure->text() : QString::fromLocal8Bit(error.what());
}

FailureKind KindOf(const std::exception &error)
{
    const auto *failure = dynamic_cast<const Failure *>(&error);
    return failure ? failure->kind() : FailureKind::Local;
}

} // namespace zorvik
