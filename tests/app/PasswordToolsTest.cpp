#include "platform/SecretStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace zorvik;

namespace {

const QByteArray Head = "127.0.0.1\r\n1\r\n127.0.0.1\r\n1\r\nu\r\nn\r\na@b.c\r\n";

struct PasswordStation {
    QTemporaryDir dir;
    QTemporaryDir data; // the user's data folder: where the key lives
    QByteArray head;
    PasswordStation()
    {
        head = Head + dir.filePath(QStringLiteral("exp")).toLatin1() + "\r\n" +
               dir.filePath(QStringLiteral("in")).toLatin1() + "\r\n";
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
    }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int run(const QStringList &arguments, const QByteArray &input, QByteArray *err = nullptr) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(ZORVIK_BINARY), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    std::optional<QString> stored() const
    {
        SodiumSecretStore store(data.filePath(QStringLiteral("zorvik/secret.key")));
        const QList<QByteArray> lines = read(QStringLiteral("zorvik.cfg")).split('\n');
        return lines.size() > 9 ? store.unprotect(QString::fromLatin1(lines[9].trimmed())) : std::nullopt;
    }
    // Every file under the station directory that holds the bytes.
    QStringList filesHolding(const QByteArray &bytes) const
    {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
                found.append(it.filePath());
        }
        return found;
    }
};

} // namespace

TEST(SetPassword, FromAPipeWritesLineTenProtectedAndTheClearTextIsNowhere)
{
    PasswordStation station;
    station.write(QStringLiteral("zorvik.cfg"), station.head + "\r\nline 11 stays\r\n");
    QByteArray err;
    EXPECT_EQ(station.run({QStringLiteral("--set-password")}, "Tr0ub4dor & 3\n", &err), 0) << err.toStdString();
    const QByteArray file = station.read(QStringLiteral("zorvik.cfg"));
    EXPECT_TRUE(file.startsWith(station.head));
    EXPECT_TRUE(file.endsWith("\r\nline 11 stays\r\n"));
    EXPECT_EQ(file.count("\r\n"), 11);
    EXPECT_EQ(station.stored(), std::optional<QString>(QStringLiteral("Tr0ub4dor & 3")));
    EXPECT_EQ(station.filesHolding("Tr0ub4dor"), QStringList{});
    EXPECT_FALSE(err.contains("Tr0ub4dor"));
}

TEST(SetPassword, NoInputChangesNothingAndEndsWith64)
{
    PasswordStation station;
    const QByteArray before = station.head + "old\r\n";
    station.write(QStringLiteral("zorvik.cfg"), before);
    QByteArray err;
    EXPECT_EQ(station.run({QStringLiteral("--set-password")}, "", &err), 64);
    EXPECT_TRUE(err.contains("no password read")) << err.toStdString();
    EXPECT_EQ(station.read(QStringLiteral("zorvik.cfg")), before);
}

TEST(SetPassword, AClearPasswordIsProtectedAtStartUpWithOneLogLine)
{
    PasswordStation station;
    station.write(QStringLiteral("zorvik.cfg"), station.head + "clear-and-plain\r\n");
    QByteArray err;
    // A session refused by a waiting mail.in still starts up first.
    station.write(QStringLiteral("in/mail.in"), "SP X < Y\r\n/EX\r\n");
    EXPECT_EQ(station.run({QStringLiteral("GO")}, {}, &err), 2) << err.toStdString();
    EXPECT_TRUE(station.read(QStringLiteral("zorvik.cfg")).startsWith(station.head));
    EXPECT_EQ(station.stored(), std::optional<QString>(QStringLiteral("clear-and-plain")));
    EXPECT_EQ(
        station.read(QStringLiteral("zorvik.log")).count("zorvik.cfg was in the clear; it is stored protected now."),
        1);
    EXPECT_EQ(station.filesHolding("clear-and-plain"), QStringList{});
    // The next start finds nothing to protect.
    station.run({QStringLiteral("GO")}, {}, &err);
    EXPECT_EQ(station.read(QStringLiteral("zorvik.log")).count("zorvik.cfg was in the clear"), 1);
}
