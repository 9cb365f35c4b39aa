// A station that never chose what to do with fetched mail is named as such.
#include "config/ImportChoice.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using test::TestStation;

TEST(ImportChoice, WhatImportCfgLeavesUndoneIsNamed)
{
    struct Case {
        const char *importCfg; // nullptr: no file
        const char *saysPart;  // empty: nothing to say
    };
    // As a hand-edit or an older version left the file: empty and -1 lines.
    const Case cases[] = {
        {nullptr, "never saved"},
        {"1\r\n-1\r\n\r\n", "no action is chosen"},
        {"2\r\n\r\n\r\n", "no action is chosen"},
        {"1\r\n0\r\n\r\n", "no directory is named"},
        {"1\r\n1\r\n/nowhere/at/all\r\n", "\"/nowhere/at/all\" does not exist"},
        {"-1\r\n2\r\n\r\n", "no mail to fetch is chosen"},
        {"1\r\n2\r\n\r\n", ""},
        {"0\r\n-1\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        TestStation t;
        if (c.importCfg)
            t.write(QStringLiteral("import.cfg"), c.importCfg);
        const QString said = ImportNotChosen(t.station);
        if (*c.saysPart == '\0')
            EXPECT_TRUE(said.isEmpty()) << c.importCfg << " -> " << said.toStdString();
        else
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.saysPart)))
                << (c.importCfg ? c.importCfg : "none") << " -> " << said.toStdString();
    }
    // An existing directory for the unpacked files is a choice made.
    TestStation t;
    QDir().mkpath(t.path(QStringLiteral("zips")));
    ImportSettings import;
    import.DownloadMode = DownloadChoice::AllMail;
    import.ImportAction = ImportActionChoice::Move;
    import.ImportDir = t.path(QStringLiteral("zips"));
    test::SettingsFiles(t.station).import(import);
    EXPECT_TRUE(ImportNotChosen(t.station).isEmpty());
}
