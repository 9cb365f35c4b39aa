#include "core/DurableBatch.h"
#include "core/Error.h"
#include "outbound/Multipart.h"
#include "support/KillAtSyncPoint.h"
#include "support/TestStation.h"
#include "support/ZipRead.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

using namespace zorvik;
using zorvik::test::KilledAtSyncPoint;
using zorvik::test::ReadZip;
using zorvik::test::TestStation;

namespace {

struct SplitStation : TestStation {
    SplitStation(int sizeKB = 25)
    {
        makeSendFolders();
        station.MultipartSizeKB = sizeKB;
        station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("FWD"), QStringLiteral("b@x.org"),
                                  QStringLiteral("1")};
    }
    QStringList parts() const { return QDir(path(QStringLiteral("mpart"))).entryList(QDir::Files, QDir::Name); }
    // The cut made the parts FWD_1, FWD_2, ... holding these texts, and no others.
    void expectParts(const QList<QByteArray> &texts) const
    {
        QStringList names;
        for (qsizetype n = 1; n <= texts.size(); ++n)
            names.append(QStringLiteral("FWD_%1").arg(n));
        EXPECT_EQ(parts(), names);
        for (qsizetype n = 0; n < texts.size(); ++n)
            EXPECT_EQ(read(QStringLiteral("mpart/") + names[n]), texts[n]) << names[n].toStdString();
    }
    // The archive of part FWD_<number> holds that part alone, under its name.
    void expectArchive(int number, const QByteArray &text) const
    {
        const QString name = QStringLiteral("FWD_%1").arg(number);
        const auto zip = ReadZip(path(name + QStringLiteral(".zip")));
        ASSERT_EQ(zip.size(), 1) << name.toStdString();
        EXPECT_EQ(zip[0].name, name);
        EXPECT_EQ(zip[0].data, text) << name.toStdString();
    }
};

// A message whose lines hold `chars` characters of text in all.
QByteArray Message(int number, int chars)
{
    QByteArray m = "SB ALL @ WW < A\r\nTitle " + QByteArray::number(number) + "\r\n";
    const int head = int(m.size()) - 4 + 3; // text of the two lines plus "/EX"
    QByteArray body(chars - head, 'x');
    m += body + "\r\n/EX\r\n";
    return m;
}

} // namespace

TEST(CreateMultipart, CutsAfterTheMessageThatReachesTheLimit)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 20000), m2 = Message(2, 20000), m3 = Message(3, 20000);
    t.write(QStringLiteral("exp/FWD"), m1 + m2 + m3);
    CreateMultipart(t.station, t.station, t.session);
    t.expectParts({m1 + m2, m3});
    t.expectArchive(2, m3);
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD")));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/FWD")));
    EXPECT_TRUE(t.view.memo.contains(QStringLiteral("Deleting Exportfile :") + t.path(QStringLiteral("exp/FWD"))));
}

TEST(CreateMultipart, SmallEmptyAndUnterminatedFiles)
{
    struct Case {
        QByteArray content;
        QByteArray part1;
    };
    const Case cases[] = {
        {"SB ALL < A\r\nshort\r\n/EX\r\n", "SB ALL < A\r\nshort\r\n/EX\r\n"},
        {"", "\r\n"},
        {"no end of line", "no end of line\r\n"},
        {"lf only\n/EX\n", "lf only\r\n/EX\r\n"},
        {QByteArray("8-bit \xe9\t \r\n/EX\r\n"), QByteArray("8-bit \xe9\t \r\n/EX\r\n")},
    };
    for (const Case &c : cases) {
        SplitStation t(25);
        t.write(QStringLiteral("exp/FWD"), c.content);
        CreateMultipart(t.station, t.station, t.session);
        EXPECT_EQ(t.parts(), QStringList{QStringLiteral("FWD_1")}) << c.content.toStdString();
        EXPECT_EQ(t.read(QStringLiteral("mpart/FWD_1")), c.part1) << c.content.toStdString();
        EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD")));
    }
}

TEST(CreateMultipart, OnlyAnUpperCaseMarkerAtTheFirstPositionEndsAPart)
{
    SplitStation t(25);
    const QByteArray big(26000, 'y');
    const QByteArray text = "SB A < B\r\n" + big + "\r\n  /EX\r\n/ex\r\nmore\r\n/EX\r\nSB C < D\r\nlast\r\n/EX\r\n";
    t.write(QStringLiteral("exp/FWD"), text);
    CreateMultipart(t.station, t.station, t.session);
    EXPECT_EQ(t.parts(), (QStringList{"FWD_1", "FWD_2"}));
    EXPECT_TRUE(t.read(QStringLiteral("mpart/FWD_1")).endsWith("more\r\n/EX\r\n"));
    EXPECT_EQ(t.read(QStringLiteral("mpart/FWD_2")), QByteArray("SB C < D\r\nlast\r\n/EX\r\n"));
}

TEST(CreateMultipart, WaitingPartsAreNeverOverwritten)
{
    SplitStation t(25);
    t.write(QStringLiteral("mpart/FWD_1"), "undelivered 1");
    t.write(QStringLiteral("FWD_2.zip"), "undelivered 2");
    t.write(QStringLiteral("exp/FWD"), "SB A < B\r\nnew\r\n/EX\r\n");
    EXPECT_EQ(HighestWaitingPart(t.station, QStringLiteral("FWD")), 2);
    CreateMultipart(t.station, t.station, t.session);
    EXPECT_EQ(t.parts(), (QStringList{"FWD_1", "FWD_3"}));
    EXPECT_EQ(t.read(QStringLiteral("mpart/FWD_1")), QByteArray("undelivered 1"));
    EXPECT_EQ(t.read(QStringLiteral("FWD_2.zip")), QByteArray("undelivered 2"));
}

TEST(CreateMultipart, InactiveRowsAreNotSplitAndAMissingFolderIsAnError)
{
    SplitStation t(25);
    t.station.ExportTable[0].ExportActive = QStringLiteral("0");
    t.write(QStringLiteral("exp/FWD"), "x\r\n/EX\r\n");
    CreateMultipart(t.station, t.station, t.session);
    EXPECT_TRUE(t.exists(QStringLiteral("exp/FWD")));
    EXPECT_TRUE(t.parts().isEmpty());

    t.station.ExportTable[0].ExportActive = QStringLiteral("1");
    QDir(t.path(QStringLiteral("mpart"))).removeRecursively();
    EXPECT_THROW(CreateMultipart(t.station, t.station, t.session), ZorvikError);
    EXPECT_TRUE(t.exists(QStringLiteral("exp/FWD")));
}

namespace {

// The cutting rules written out plainly, one line at a time: lines end at LF
// (a CR before it belongs to the ending), each is written with CR LF, and a
// part ends after a line starting "/EX" once its lines hold the limit.
QList<QByteArray> CutLineByLine(const QByteArray &input, qint64 limit)
{
    QList<QByteArray> parts;
    QByteArray part;
    bool open = false;
    qint64 count = 0;
    const auto line = [&](QByteArray text) {
        if (!open) {
            open = true;
            part.clear();
            count = 0;
        }
        part += text + "\r\n";
        count += text.size();
        if (text.startsWith("/EX") && count >= limit) {
            parts.append(part);
            open = false;
        }
    };
    qsizetype position = 0;
    for (qsizetype lf; (lf = input.indexOf('\n', position)) >= 0; position = lf + 1) {
        QByteArray text = input.mid(position, lf - position);
        if (text.endsWith('\r'))
            text.chop(1);
        line(text);
    }
    QByteArray last = input.mid(position);
    if (!last.isEmpty() || input.isEmpty()) {
        if (last.endsWith('\r'))
            last.chop(1);
        if (!open)
            part.clear();
        part += last + "\r\n";
        open = true;
    }
    if (open)
        parts.append(part);
    return parts;
}

} // namespace

// Long runs of right lines are copied whole; mixed endings, '/' lines that
// are no marker and markers in other letter cases must cut exactly where the
// plain rules cut, also across reads.
TEST(CreateMultipart, TheBufferCutAgreesWithTheLineRulesOnMixedText)
{
    static const char *const pieces[] = {"packet radio bulletin ",
                                         "\r\n",
                                         "\r\n",
                                         "\r\n",
                                         "\r\n",
                                         "\n",
                                         "\r",
                                         "\r\n/EX\r\n",
                                         "\r\n/ex\r\n",
                                         "\r\n/E",
                                         "\r\n/",
                                         "\n/EX",
                                         "x"};
    for (const quint32 seed : {1u, 2u, 3u}) {
        QRandomGenerator random(seed);
        QByteArray input;
        const qsizetype size = 1024 * 1024 * seed + 300 * 1024 + seed; // across one to three reads
        while (input.size() < size)
            input += pieces[random.bounded(13)];
        SplitStation t(20);
        t.write(QStringLiteral("exp/FWD"), input);
        const QStringList names =
            CutExportFile(t.station, t.station, QStringLiteral("FWD"), t.path(QStringLiteral("exp/FWD")), false);
        const QList<QByteArray> expected = CutLineByLine(input, 20 * 1024);
        ASSERT_EQ(names.size(), expected.size()) << "seed " << seed;
        for (qsizetype i = 0; i < names.size(); ++i)
            ASSERT_EQ(t.read(QStringLiteral("mpart/") + names[i]), expected[i]) << "seed " << seed << " part " << i;
    }
}

TEST(CreateMultipart, AnInterruptedCutResumesAfterItsLastWholePart)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 30000), m2 = Message(2, 30000), m3 = Message(3, 30000);
    t.write(QStringLiteral("exp/FWD"), m1 + m2 + m3);
    // The second part's archive cannot be written (a full disk, say): the cut stops there.
    QDir().mkpath(t.path(QStringLiteral("FWD_2.zip/in the way")));
    EXPECT_THROW(CreateMultipart(t.station, t.station, t.session), ZorvikError);
    EXPECT_TRUE(t.exists(QStringLiteral("exp/FWD")));
    EXPECT_TRUE(t.exists(QStringLiteral("FWD_1.zip")));
    const QByteArray firstArchive = t.read(QStringLiteral("FWD_1.zip"));
    QDir(t.path(QStringLiteral("FWD_2.zip"))).removeRecursively();
    t.write(QStringLiteral("FWD_2.zip"), "half an archive of a killed cut");

    t.view.memo.clear();
    CreateMultipart(t.station, t.station, t.session);
    t.expectParts({m1, m2, m3});
    EXPECT_EQ(t.read(QStringLiteral("FWD_1.zip")), firstArchive) << "a whole part is not cut again";
    t.expectArchive(2, m2);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: resuming the cut of")).size(), 1);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("Recovery: removing the half-written part")).size(), 2)
        << "the part and its archive";
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD")));
    EXPECT_EQ(QDir(t.path(QStringLiteral("mpart"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"FWD_1", "FWD_2", "FWD_3"}))
        << "the record of the cut goes with its export file";
}

// A kill after the first part of a cut and its archive were whole, before
// the cut recorded them: the next cut makes that part again under its own
// number, so its messages do not go out twice.
TEST(CreateMultipart, APartCutBeforeTheFirstRecordIsCutAgainUnderItsNumber)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 30000), m2 = Message(2, 30000);
    t.write(QStringLiteral("exp/FWD"), m1 + m2);
    QDir().mkpath(t.path(QStringLiteral("FWD_1.zip/in the way")));
    EXPECT_THROW(CreateMultipart(t.station, t.station, t.session), ZorvikError);
    ASSERT_EQ(t.parts(), QStringList{QStringLiteral("FWD_1")});
    QDir(t.path(QStringLiteral("FWD_1.zip"))).removeRecursively();
    t.write(QStringLiteral("FWD_1.zip"), "the archive of the first part, whole");

    CreateMultipart(t.station, t.station, t.session);
    t.expectParts({m1, m2});
    t.expectArchive(1, m1);
    EXPECT_FALSE(t.exists(QStringLiteral("FWD_3.zip")));
}

// A BBS that appends without waiting for the lock while the file is cut:
// what was cut leaves the export file, the new message stays in it.
TEST(CreateMultipart, WhatTheBbsAppendedDuringTheCutStays)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 30000), m2 = Message(2, 30000), m3 = Message(3, 500);
    t.write(QStringLiteral("exp/FWD"), m1 + m2);
    // The cut has read the file to its end; its backup is next.
    bool appended = false;
    t.view.onEvents = [&t, &m3, &appended] {
        if (!appended && !t.view.memo.isEmpty() &&
            t.view.memo.last().contains(QStringLiteral("Creating Backup of : FWD"))) {
            QFile out(t.path(QStringLiteral("exp/FWD")));
            appended = out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(m3) == m3.size();
        }
    };
    CreateMultipart(t.station, t.station, t.session);
    t.view.onEvents = nullptr;
    ASSERT_TRUE(appended);
    EXPECT_EQ(t.parts(), (QStringList{"FWD_1", "FWD_2"}));
    EXPECT_EQ(t.read(QStringLiteral("mpart/FWD_2")), m2);
    EXPECT_EQ(t.read(QStringLiteral("exp/FWD")), m3);
    CreateMultipart(t.station, t.station, t.session);
    EXPECT_EQ(t.parts(), (QStringList{"FWD_1", "FWD_2", "FWD_3"}));
    EXPECT_EQ(t.read(QStringLiteral("mpart/FWD_3")), m3);
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD")));
}

TEST(CreateMultipart, ARecordThatNoLongerFitsTheFileIsDropped)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 30000);
    t.write(QStringLiteral("exp/FWD"), m1);
    t.write(QStringLiteral("mpart/.cut.FWD"), "30050 7 0:0:feed\n"); // of an export file long gone
    CreateMultipart(t.station, t.station, t.session);
    t.expectParts({m1});
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("no longer fits")).size(), 1);
}

// A kill once the parts of a batch are written and before they are synced:
// the export file is untouched, no part or archive has its name, and the
// next cut makes the same parts under the same numbers.
TEST(CreateMultipart, AKillBeforeTheBatchSyncKeepsTheExportFileAndTheNextCutMakesTheSameParts)
{
    SplitStation t(25);
    const QByteArray m1 = Message(1, 30000), m2 = Message(2, 30000), m3 = Message(3, 300);
    t.write(QStringLiteral("exp/FWD"), m1 + m2 + m3);
    ASSERT_TRUE(KilledAtSyncPoint([&t] { CreateMultipart(t.station, t.station, t.session); }));
    EXPECT_EQ(t.read(QStringLiteral("exp/FWD")), m1 + m2 + m3);
    EXPECT_TRUE(t.parts().isEmpty()) << t.parts().join(QStringLiteral(" ")).toStdString();
    EXPECT_TRUE(QDir(t.path(QString())).entryList({QStringLiteral("FWD_*.zip")}, QDir::Files).isEmpty());

    CreateMultipart(t.station, t.station, t.session);
    t.expectParts({m1, m2, m3});
    t.expectArchive(3, m3);
    EXPECT_FALSE(t.exists(QStringLiteral("exp/FWD")));
}

// A cut of more parts than one batch holds: a kill before the second batch
// is synced resumes after the last part of the first, and every message is
// in exactly one part.
TEST(CreateMultipart, AKillInTheSecondBatchResumesAfterTheFirst)
{
    SplitStation t(1);
    const int count = int(DurableBatch::FileBound) + 20;
    QByteArray all;
    for (int n = 1; n <= count; ++n)
        all += Message(n, 1100);
    t.write(QStringLiteral("exp/FWD"), all);
    const QString exportPath = t.path(QStringLiteral("exp/FWD"));
    ASSERT_TRUE(
        KilledAtSyncPoint([&] { CutExportFile(t.station, t.station, QStringLiteral("FWD"), exportPath, false); }, 2));
    EXPECT_EQ(t.parts().size(), DurableBatch::FileBound);

    t.view.memo.clear();
    const QStringList parts = CutExportFile(t.station, t.station, QStringLiteral("FWD"), exportPath, false);
    EXPECT_EQ(parts.size(), 20);
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("after part %1 ").arg(DurableBatch::FileBound)).size(), 1)
        << t.view.memo.join(QStringLiteral("\n")).toStdString();
    ASSERT_EQ(t.parts().size(), count);
    for (int n = 1; n <= count; ++n)
        ASSERT_EQ(t.read(QStringLiteral("mpart/FWD_%1").arg(n)), Message(n, 1100)) << n;
}

// The parts of a cut count against the free-space reserve like every other
// write of a session: past it nothing is cut and the export file stays whole.
TEST(CreateMultipart, ACutThatWouldCrossTheReserveCutsNothing)
{
    SplitStation t(25);
    t.station.ReserveMB = MaxMessageMBMax; // more than any test disk has free
    const QByteArray file = Message(1, 20000) + Message(2, 20000) + Message(3, 20000);
    t.write(QStringLiteral("exp/FWD"), file);
    try {
        CreateMultipart(t.station, t.station, t.session);
        ADD_FAILURE() << "the cut went past the reserve";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Local);
        EXPECT_TRUE(failure.text().contains(QStringLiteral("free-space reserve"))) << failure.text().toStdString();
    }
    EXPECT_TRUE(t.parts().isEmpty());
    EXPECT_EQ(t.read(QStringLiteral("exp/FWD")), file);
}
