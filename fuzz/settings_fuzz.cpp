// The settings readers, partners.cfg among them. The first byte picks the
// file, the rest is its content. What the settings check passes, the
// session's readers must read without a failure.
#include "FuzzInput.h"

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/ImportSettings.h"
#include "config/MainSettings.h"
#include "config/Partners.h"
#include "config/ReportSettings.h"
#include "config/SettingsCheck.h"
#include "config/Station.h"
#include "core/TextFile.h"
#include "core/QuietView.h"

#include <QFile>

#include <array>
#include <cstdio>

using namespace zorvik;

namespace {

// The order is part of the input format: the first byte modulo 8 is the index, so 14 picks entry
// 6, partners.cfg. Moving an entry changes what the stored inputs test.
const std::array<const char *, 8> Files = {"zorvik.cfg", "export.cfg",   "import.cfg",   "extra.cfg",
                                           "report.cfg", "autodial.cfg", "partners.cfg", "station.key"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there is no file to pick.
    if (size == 0)
        return 0;
    const QString name = QLatin1String(Files[data[0] % Files.size()]);
    // Emptied for each input, so the station holds this one settings file and none left from an
    // earlier input.
    const QString dir = fuzz::EmptyFolder(QStringLiteral("station"));
    const QString path = dir + QStringLiteral("/") + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fuzz::Broken("cannot write the settings file");
    file.write(fuzz::Bytes(data + 1, size - 1));
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    try {
        // The partner parser gets the content of whichever file was picked. Refusing it with a
        // Settings failure is fine; an exception that is not a Failure leaves this function and
        // ends the run.
        ParsePartners(ReadTextLines(path), name);
    } catch (const Failure &failure) {
        if (failure.kind() != FailureKind::Settings)
            fuzz::Broken("partners.cfg failed with another kind than settings");
    }

    QuietView view;
    // One store serves all inputs. Its key file lies outside the station folder, which is emptied
    // each time.
    static SodiumSecretStore secrets(fuzz::Scratch() + QStringLiteral("/secret.key"));
    Station station(view, SystemClock::instance(), SystemShell::instance(), secrets);
    station.AppDir = dir;
    const QList<Failure> problems = SettingsProblems(station, station);
    for (const Failure &problem : problems)
        if (problem.kind() != FailureKind::Settings)
            fuzz::Broken("a settings problem of another kind");
    try {
        ReadMainSettings(station, station);
        ReadExportCfg(station, station);
        ReadImportSettings(station, station);
        ReadExtraSettings(station, station);
        ReadReportSettings(station, station);
        ReadAutoDialCfg(station, station);
        ReadPartners(dir);
    } catch (const std::exception &e) {
        // The rule runs one way: a reader may throw if the check named a problem, and the check
        // may name a problem that no reader throws for. Only a throw after an empty list breaks
        // it.
        if (problems.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), e.what());
            fuzz::Broken("the settings check passed a file its reader refuses");
        }
    }
    return 0;
}
