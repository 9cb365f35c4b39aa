/*
 * Creates the station key file and prints the public key for the partners. An existing file ends
 * the run before a key is generated, unless force is set.
 */
#include "app/Keygen.h"

#include "platform/Failure.h"
#include "platform/StationKey.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace zorvik {

namespace {

void Print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int RunKeygen(const QString &stationDir, bool force)
{
    const QString path = stationDir + QStringLiteral("/") + QLatin1String(StationKeyFileName);
    const QString shown = QDir::toNativeSeparators(path);
    if (!force && QFileInfo::exists(path)) {
        Print(stderr, QStringLiteral("zorvik: %1 exists and is kept. --keygen --force replaces it; every partner\n"
                                     "then needs the new public key.\n")
                          .arg(shown));
        return ExitFailed;
    }
    try {
        const StationKeyPair key = GenerateStationKey();
        // The file is written before the public key is printed, so partners are not given a key
        // that failed to reach the disk. force is passed on, as the writer has its own say about
        // an existing file.
        WriteStationKeyFile(path, key, force);
        Print(stdout, QStringLiteral("The station key is in %1 (readable by its owner only).\n"
                                     "Partners put this station's address and the public key below into\n"
                                     "their partners.cfg, on one line:\n")
                              .arg(shown) +
                          PublicKeyText(key.publicKey) + QLatin1Char('\n'));
        return ExitDone;
    } catch (const Failure &failure) {
        // A Failure from generating or writing the key brings its own exit status, which is handed
        // to the caller.
        Print(stderr, QStringLiteral("zorvik: ") + failure.text() + QLatin1Char('\n'));
        return failure.exitStatus();
    }
}

} // namespace zorvik
