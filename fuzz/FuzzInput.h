#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace zorvik::fuzz {

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A scratch folder of this process, removed at its end.
QString Scratch();
// A scratch folder emptied for this input.
QString EmptyFolder(const QString &name);
// Writes the bytes to a file of the scratch folder; returns its path.
QString WriteInput(const QString &name, const QByteArray &bytes);

// A broken invariant: the fuzzer records the input as a crash.
[[noreturn]] void Broken(const char *what);

} // namespace zorvik::fuzz

// The entry point every target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
