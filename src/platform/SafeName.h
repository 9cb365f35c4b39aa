#pragma once

#include <QString>

namespace zorvik {

// The longest name, in bytes as stored (UTF-8), a received name may keep.
constexpr int MaxStoredNameBytes = 200;

// A name from a mail reduced to a portable file name before it touches the
// disk or a log: bytes below 0x20, 0x7F, '/' and '\' become '_'; a name
// longer than MaxStoredNameBytes keeps its extension and is cut before it,
// with '~' and the first 8 hex digits of the SHA-256 of the original name,
// so two long names that differ only at their end stay apart.
QString SafeFileName(const QString &name);

// The name for a log line: what is not printable as \xNN (its UTF-8 bytes).
QString EscapedName(const QString &name);

} // namespace zorvik
