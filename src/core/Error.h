#pragma once

#include <QDir>
#include <QFileDevice>
#include <QString>

#include <stdexcept>

namespace zorvik {

// An error that ends the running command; the window's general error report
// shows its text. Texts name the file, line, path or server reply that failed.
class ZorvikError : public std::runtime_error {
public:
    explicit ZorvikError(const QString &text)
        : std::runtime_error(text.toStdString()), text_(text)
    {
    }
    const QString &text() const { return text_; }

private:
    QString text_;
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
