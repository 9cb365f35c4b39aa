#pragma once

namespace zorvik {

class Station;
struct ExtraSettings;
struct ImportSettings;
struct MainSettings;
struct ReportSettings;

// What the inbound stages read of the settings: the mail server and the
// BBS's MAIL.IN directory (zorvik.cfg), what is fetched and what becomes of
// it (import.cfg), the maximum message size, the free-space reserve and the
// backups (extra.cfg), and the sysop and BBS calls of every record and report
// (report.cfg). A station passes its own.
struct InboundSettings {
    InboundSettings(const MainSettings &mainSettings, const ImportSettings &importSettings,
                    const ExtraSettings &extraSettings, const ReportSettings &reportSettings)
        : main(mainSettings), import(importSettings), extra(extraSettings), report(reportSettings)
    {
    }
    // Not explicit: a station is what every caller has, and it holds all four.
    InboundSettings(const Station &station);

    const MainSettings &main;
    const ImportSettings &import;
    const ExtraSettings &extra;
    const ReportSettings &report;
};

} // namespace zorvik
