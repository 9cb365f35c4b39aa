#pragma once

#include <QDir>
#include <QFileDevice>
#include <QString>

#include "platform/Failure.h"

namespace zorvik {

// An error that ends the running command; the window's general error report
// shows its text. Texts name the file, line, path or server reply that failed.
// Unless told otherwise it is a local failure (disk, permission, a file).
class ZorvikError : public Failure {
public:
    explicit ZorvikError(const QString &text, FailureKind kind = FailureKind::Local) : Failure(kind, text) {}
    explicit ZorvikError(const Failure &failure) : Failure(failure) {}
};

// "Cannot read /path: reason" and its kin, for a file operation that failed.
[[noreturn]] inline void ThrowFileError(const QString &what, const QString &path, const QString &reason)
{
    throw ZorvikError(what + QStringLiteral(" ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
}

[[noreturn]] inline void ThrowFileError(const QString &what, const QFileDevice &file)
{
    ThrowFileError(what, file.fileName(), file.errorString());
}

} // namespace zorvik
