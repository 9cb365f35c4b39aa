/*
 * Runs CreateZips on a throwaway station and checks the archives, the export files and the memo it
 * leaves behind. A test writes export files under exp, fills rows of the station's ExportTable,
 * calls CreateZips, then opens the resulting archives with ReadZip. The archives are looked for in
 * the station's AppDir, not beside the export files. Rows must be set before the call, since the
 * table is the input that decides which files are packed.
 */
#include "outbound/ZipPackaging.h"
#include "support/TestStation.h"
#include "support/ZipRead.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::ReadZip;
using zorvik::test::TestStation;

namespace {

struct PackStation : TestStation {
    PackStation()
    {
        // The directory has to exist before a test writes export files into it and CreateZips
        // looks there.
        QDir().mkpath(path(QStringLiteral("exp")));
        station.ExportDir = path(QStringLiteral("exp"));
    }
    // Fills table slot i; the address is the same for every row because no check here depends on
    // it.
    void row(int i, const char *active, const char *file, const char *multipart)
    {
        station.ExportTable[i] = {QString::fromLatin1(active), QString::fromLatin1(file), QStringLiteral("b@x.org"),
                                  QString::fromLatin1(multipart)};
    }
};

} // namespace

TEST(CreateZips, OneArchivePerActiveSingleRow)
{
    PackStation t;
    const QByteArray text = "SB ALL @ WW < A\r\nTitle\r\nbody\r\n/EX\r\n";
    for (const char *name : {"gate.out", "mp.out", "off.out", "odd.out", "MY FILE.TXT", "pic.gif"})
        t.write(QStringLiteral("exp/") + QString::fromLatin1(name), text);
    // Rows 0, 4 and 7 are active, have multipart "0" and name an existing file, so they give
    // archives. The others each fail one condition: multipart "1" or "2", inactive, no file name,
    // or a file that was not written.
    t.row(0, "1", "gate.out", "0");
    t.row(1, "1", "mp.out", "1");
    t.row(2, "0", "off.out", "0");
    t.row(3, "1", "odd.out", "2");
    t.row(4, "1", "MY FILE.TXT", "0");
    t.row(5, "1", "", "0");
    t.row(6, "1", "missing.out", "0");
    t.row(7, "1", "pic.gif", "0");
    CreateZips(t.station, t.station, t.session);

    // Sorting by name is case-sensitive, so MY.zip comes before gate.zip. "MY FILE.TXT" loses
    // everything from the blank on in its archive name but keeps its full name as the entry
    // inside.
    const QStringList archives = QDir(t.station.AppDir).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    EXPECT_EQ(archives, (QStringList{"MY.zip", "gate.zip", "pic.zip"}));
    const auto gate = ReadZip(t.path(QStringLiteral("gate.zip")));
    ASSERT_EQ(gate.size(), 1);
    EXPECT_EQ(gate[0].name, QStringLiteral("gate.out"));
    EXPECT_EQ(gate[0].data, text);
    EXPECT_TRUE(gate[0].compressed);
    // pic.gif holds the same bytes as gate.out, so storing it uncompressed is decided by its name
    // and not by its content.
    EXPECT_FALSE(ReadZip(t.path(QStringLiteral("pic.zip")))[0].compressed);
    EXPECT_EQ(ReadZip(t.path(QStringLiteral("MY.zip")))[0].name, QStringLiteral("MY FILE.TXT"));
    // The export files stay until their archive is delivered.
    EXPECT_TRUE(t.exists(QStringLiteral("exp/gate.out")));

    // The message texts sit at the odd positions of the memo, hence the start at 1 and the step of
    // 2.
    QStringList messages;
    for (int i = 1; i < t.view.memo.size(); i += 2)
        messages.append(t.view.memo.at(i));
    EXPECT_EQ(messages.mid(0, 4), (QStringList{"** CREATING ZIP-FILES **", "Found Exportfile : gate.out",
                                               "Creating ZIP-file : gate.zip", "Files added = 1"}));
}

TEST(CreateZips, SharedShortNamesShareAnArchiveAndARepeatKeepsOneCopy)
{
    PackStation t;
    t.write(QStringLiteral("exp/FWD.A"), "a\r\n/EX\r\n");
    t.write(QStringLiteral("exp/FWD.B"), "b\r\n/EX\r\n");
    t.row(0, "1", "FWD.A", "0");
    t.row(1, "1", "FWD.B", "0");
    CreateZips(t.station, t.station, t.session);
    // The second run meets an archive that already holds both names. FWD.A must be replaced by its
    // new content rather than added again, so there are still two entries and not four.
    t.write(QStringLiteral("exp/FWD.A"), "a2\r\n/EX\r\n");
    CreateZips(t.station, t.station, t.session);
    const auto entries = ReadZip(t.path(QStringLiteral("FWD.zip")));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("FWD.A"));
    EXPECT_EQ(entries[0].data, QByteArray("a2\r\n/EX\r\n"));
    EXPECT_EQ(entries[1].name, QStringLiteral("FWD.B"));
}

TEST(CreateZips, AFailedAddIsLoggedAndTheLoopGoesOn)
{
    PackStation t;
    t.write(QStringLiteral("exp/a.out"), "a\r\n/EX\r\n");
    t.write(QStringLiteral("exp/b.out"), "b\r\n/EX\r\n");
    // Occupies the archive name of row 0 with bytes that cannot be opened as a zip, so that adding
    // a.out fails while row 1 has a free name.
    t.write(QStringLiteral("a.zip"), "this is no zip archive");
    t.row(0, "1", "a.out", "0");
    t.row(1, "1", "b.out", "0");
    CreateZips(t.station, t.station, t.session);
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Files added = 0")));
    EXPECT_TRUE(t.view.memo.filter(QStringLiteral("ERROR: ZIP-file a.zip")).size() == 1);
    EXPECT_EQ(ReadZip(t.path(QStringLiteral("b.zip"))).size(), 1);
}

// A disk that cannot keep the free-space reserve takes no archive: the
// export file stays for the next session and the session is a local failure.
TEST(CreateZips, AnArchiveThatWouldCrossTheReserveIsNotWritten)
{
    PackStation t;
    t.station.ReserveMB = MaxMessageMBMax; // more than any test disk has free
    t.write(QStringLiteral("exp/a.out"), "a\r\n/EX\r\n");
    t.row(0, "1", "a.out", "0");
    CreateZips(t.station, t.station, t.session);
    EXPECT_FALSE(QFile::exists(t.path(QStringLiteral("a.zip"))));
    EXPECT_EQ(t.read(QStringLiteral("exp/a.out")), QByteArray("a\r\n/EX\r\n"));
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("ERROR: ZIP-file a.zip: The free-space reserve")).size(), 1);
    // Besides the memo line the failure has to reach the session status, or the caller would take
    // the session as successful.
    EXPECT_EQ(t.session.SessionStatus, ExitFailed);
}
