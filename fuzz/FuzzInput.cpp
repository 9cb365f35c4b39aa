/*
 * Gives the fuzz targets their files on disk. Scratch creates one temporary folder at its first
 * call, and EmptyFolder and WriteInput build their paths below it, so each input replaces the one
 * before. A failed check ends in an abort.
 */
#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace zorvik::fuzz {

QString Scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zorvik-fuzz-XXXXXX"));
    return dir.path();
}

QString EmptyFolder(const QString &name)
{
    const QString path = Scratch() + QStringLiteral("/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString WriteInput(const QString &name, const QByteArray &bytes)
{
    const QString path = Scratch() + QStringLiteral("/") + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Broken("cannot write the input file");
    return path;
}

void Broken(const char *what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    // An abort skips static destructors, so the scratch folder stays on disk.
    std::abort();
}

} // namespace zorvik::fuzz
