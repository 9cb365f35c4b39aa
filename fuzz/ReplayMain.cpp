// Replays a corpus (files, or folders of files) through the target once each,
// for the normal build's ctest. A corpus with no input is a failure.
#include "FuzzInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    int replayed = 0;
    // Absolute first: a target may change the current directory (the log does).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    for (const QString &given : arguments) {
        QStringList files;
        if (QFileInfo(given).isDir()) {
            for (const QString &name : QDir(given).entryList(QDir::Files, QDir::Name))
                files.append(given + QStringLiteral("/") + name);
        } else {
            files.append(given);
        }
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::printf("%s\n", qPrintable(QFileInfo(path).fileName()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
