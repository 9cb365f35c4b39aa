#pragma once

#include <QByteArray>

namespace zorvik {

// The password from one line of input: the line end (LF or CR LF) cut, all
// else kept as typed, blanks too.
QByteArray PasswordFromInput(const QByteArray &line);

// One line of standard input, without echo (after the prompt) when it is a
// terminal; its line end cut.
QByteArray ReadSecretLine(const char *prompt);

// --set-password in the current station directory: reads the password from
// standard input (without echo when it is a terminal) and writes it
// protected as line 10 of zorvik.cfg. Exit status 0 when written, 64 when
// nothing was read, 1 when the file cannot be written.
int RunSetPassword();

} // namespace zorvik
