/*
 * Writes the AutoDIAL tab's values to autodial.cfg and loads them again, so the settings in memory
 * come through the same parser as any other load.
 */
#include "config/AutoDialSave.h"

#include "config/AutoDialSettings.h"
#include "config/SettingsFile.h"
#include "config/Station.h"

namespace zorvik {

void SaveAutoDialCfg(StationCore &station, AutoDialSettings &autoDial, const AutoDialTabValues &values)
{
    // Four lines here and two for each of eight slots make 20; a list without a choice is written
    // as -1.
    QStringList lines{QString::number(PositionOf(values.useAutoDial)),
                      QString::number(PositionOf(values.connectionType)), QString::number(PositionOf(values.time)),
                      values.dialEntry};
    autoDial.DialEntryName = values.dialEntry;
    for (int n = 0; n < TimeSlotCount; ++n) {
        lines.append(values.checked[n] ? QStringLiteral("1") : QStringLiteral("0"));
        lines.append(values.times[n]);
    }
    WriteSettingsFile(station, QStringLiteral("autodial.cfg"), lines);
    ReadAutoDialCfg(station, autoDial);
}

} // namespace zorvik
