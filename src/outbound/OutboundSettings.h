#pragma once

namespace zorvik {

class Station;
struct ExportSettings;
struct ExtraSettings;
struct MainSettings;

// What the packing and send stages read of the settings: the BBS's export
// directory, the mail server and the sender (zorvik.cfg), the rows that are
// packed and mailed (export.cfg), and the part size, the free-space reserve
// and the backups (extra.cfg). A station passes its own.
struct OutboundSettings {
    OutboundSettings(const MainSettings &mainSettings, const ExportSettings &exportSettings,
                     const ExtraSettings &extraSettings)
        : main(mainSettings), exports(exportSettings), extra(extraSettings)
    {
    }
    // Not explicit: a station is what every caller has, and it holds all three.
    OutboundSettings(const Station &station);

    const MainSettings &main;
    const ExportSettings &exports;
    const ExtraSettings &extra;
};

} // namespace zorvik
