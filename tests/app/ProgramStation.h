#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace zorvik::test {

inline void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A station folder for runs of the real program: its mail servers refuse at
// once (port 1), so a session runs all its steps in a moment without a
// network; backups are kept for a day.
struct ProgramStation {
    QTemporaryDir dir;
    ProgramStation()
    {
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        Write(path(QStringLiteral("zorvik.cfg")), "127.0.0.1\r\n1\r\n127.0.0.1\r\n1\r\nu\r\nn\r\na@b.c\r\n" +
                                                      path(QStringLiteral("exp")).toLatin1() + "\r\n" +
                                                      path(QStringLiteral("in")).toLatin1() + "\r\n\r\n");
        Write(path(QStringLiteral("extra.cfg")), "1\r\n500\r\n");
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace zorvik::test
