#include "platform/ParallelDeflate.h"
#include "platform/ZipArchive.h"
#include "support/QtPrinters.h"
#include "support/ZipRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

using namespace zorvik;

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * KB;

enum class Content { Text, Random, Zeros };

QByteArray Make(qint64 size, Content content)
{
    QByteArray data(size, '\0');
    QRandomGenerator random(42);
    static const char *const words[] = {"packet ",  "radio ", "bulletin ", "forward ",
                                        "station ", "73 ",    "\r\n",      "/EX\r\n"};
    if (content == Content::Random) {
        for (char &c : data)
            c = char(random.bounded(256));
    } else if (content == Content::Text) {
        qsizetype at = 0;
        while (at < size) {
            const char *word = words[random.bounded(8)];
            for (const char *p = word; *p && at < size; ++p)
                data[at++] = *p;
        }
    }
    return data;
}

QByteArray RunTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Python's zipfile checks the CRC while it reads; the script also prints
// the sizes and CRC the directory holds.
const char *const PythonCheck = R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    info = z.infolist()[0]
    data = z.read(info)
    sys.stdout.write('%d %d %08x %08x %d\n' % (info.file_size, len(data), info.CRC, zlib.crc32(data), info.compress_type))
)";

struct PackCase {
    const char *name;
    qint64 size;
    Content content;
    qint64 blockBytes; // 0: the default for four threads
};

void PrintTo(const PackCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParallelPack : public testing::TestWithParam<PackCase> {};

TEST_P(ParallelPack, EveryReaderGetsTheSameBytes)
{
    const PackCase c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gate.out"));
    const QString archive = dir.filePath(QStringLiteral("gate.zip"));
    const QByteArray data = Make(c.size, c.content);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(data), data.size());
    }
    DeflateOptions options;
    options.threads = 4;
    options.blockBytes = c.blockBytes;

    const ZipAddResult added = AddFileToZip(archive, file, QStringLiteral("gate.out"), options);
    ASSERT_EQ(added.added, 1) << added.error.toStdString();

    // libzip, independently of the program's own reader.
    const auto entries = test::ReadZip(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].data, data);
    EXPECT_EQ(entries[0].compressed, c.size > 0);

    // The program's own unpacking, as an older station does it (libzip checks the CRC at the end).
    const QString target = dir.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(target);
    const ZipExtractResult extracted = ExtractZip(archive, target);
    EXPECT_EQ(extracted.extracted, QStringList{QStringLiteral("gate.out")});
    EXPECT_TRUE(extracted.skipped.isEmpty()) << extracted.skipped.join(QLatin1Char(';')).toStdString();
    QFile back(target + QStringLiteral("/gate.out"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), data);

    int code = 0;
    RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}, &code);
    EXPECT_EQ(code, 0) << "unzip -t";
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive}, &code), data);
    EXPECT_EQ(code, 0) << "unzip -p";

    const QByteArray python = RunTool(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral("-c"), QString::fromLatin1(PythonCheck), archive}, &code);
    EXPECT_EQ(code, 0) << python.toStdString();
    const auto crc =
        quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    const QByteArray expected = QByteArray::number(c.size) + ' ' + QByteArray::number(c.size) + ' ' +
                                QByteArray::number(crc, 16).rightJustified(8, '0') + ' ' +
                                QByteArray::number(crc, 16).rightJustified(8, '0') + ' ' + (c.size > 0 ? "8" : "0") +
                                '\n';
    EXPECT_EQ(python, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ParallelPack,
    testing::Values(PackCase{"Empty", 0, Content::Text, 64 * KB}, PackCase{"OneByte", 1, Content::Text, 64 * KB},
                    PackCase{"ExactlyOneBlock", 64 * KB, Content::Text, 64 * KB},
                    PackCase{"OneBlockAndOneByte", 64 * KB + 1, Content::Text, 64 * KB},
                    PackCase{"SeveralBlocksOfText", 11 * 32 * KB + 17, Content::Text, 64 * KB},
                    PackCase{"SeveralBlocksIncompressible", 5 * 64 * KB + 3, Content::Random, 64 * KB},
                    PackCase{"SeveralBlocksOfZeros", 7 * 64 * KB, Content::Zeros, 64 * KB},
                    PackCase{"TinyBlocks", 20 * KB + 5, Content::Text, 100},
                    PackCase{"DefaultBlocks", 9 * MB, Content::Text, 0}),
    [](const testing::TestParamInfo<PackCase> &row) { return std::string(row.param.name); });

TEST(ParallelPack, ReplacesAnEntryAndKeepsTheOthers)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.zip"));
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile out(dir.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    const QByteArray first = Make(300 * KB, Content::Text);
    const QByteArray second = Make(200 * KB, Content::Random);
    write(QStringLiteral("one.out"), first);
    write(QStringLiteral("two.out"), "old");
    DeflateOptions options;
    options.blockBytes = 64 * KB;
    ASSERT_EQ(AddFileToZip(archive, dir.filePath(QStringLiteral("one.out")), QStringLiteral("one.out"), options).added,
              1);
    ASSERT_EQ(AddFileToZip(archive, dir.filePath(QStringLiteral("two.out")), QStringLiteral("two.out"), options).added,
              1);
    write(QStringLiteral("two.out"), second);
    ASSERT_EQ(AddFileToZip(archive, dir.filePath(QStringLiteral("two.out")), QStringLiteral("two.out"), options).added,
              1);
    const auto entries = test::ReadZip(archive);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, QStringLiteral("one.out"));
    EXPECT_EQ(entries[0].data, first);
    EXPECT_EQ(entries[1].name, QStringLiteral("two.out"));
    EXPECT_EQ(entries[1].data, second);
}

TEST(ParallelPack, UnreadableFileAddsNothing)
{
    QTemporaryDir dir;
    const ZipAddResult result =
        AddFileToZip(dir.filePath(QStringLiteral("a.zip")), dir.filePath(QStringLiteral("missing.out")),
                     QStringLiteral("missing.out"));
    EXPECT_EQ(result.added, 0);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.zip"))));
}

struct BlockCase {
    qint64 size;
    int threads;
    qint64 block;
};

void PrintTo(const BlockCase &c, std::ostream *os)
{
    *os << c.size << " bytes on " << c.threads;
}

class BlockSize : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockSize, TwoToFourMegabytesAndNoFewerBlocksThanCoresWhereTheFileAllows)
{
    const BlockCase c = GetParam();
    EXPECT_EQ(DeflateBlockBytes(c.size, c.threads), c.block) << c.size << " bytes on " << c.threads;
}

INSTANTIATE_TEST_SUITE_P(Files, BlockSize,
                         testing::Values(BlockCase{0, 15, 1}, BlockCase{1, 15, 1}, BlockCase{MB, 15, MB},
                                         BlockCase{2 * MB, 15, 2 * MB},  // one block
                                         BlockCase{20 * MB, 15, 2 * MB}, // ten blocks: smaller ones would lose too much
                                         BlockCase{50 * MB, 15, (50 * MB + 14) / 15},   // one block per core
                                         BlockCase{100 * MB, 15, (100 * MB + 29) / 30}, // two per core
                                         BlockCase{10 * MB, 1, (10 * MB + 2) / 3},      // one core: blocks up to 4 MB
                                         BlockCase{16 * MB, 4, 4 * MB}));

// The plan covers the file without gap or overlap, has no block larger than
// DeflateBlockBytes() (what the threads hold), and never grows but for a
// small rest carried by the last block. On one thread, or with a size
// given, its blocks are alike. A small file's blocks are at least half a
// megabyte; a large file on several threads starts with two or more rounds
// of equal blocks, one per thread, and ends in a tail of blocks of 192 to
// 288 KB, so that the threads finish together, in few enough blocks to cost
// little size.
TEST(BlockPlan, CoversTheFileInEqualRoundsAndEndsInSmallBlocks)
{
    const struct {
        qint64 size;
        int threads;
        qint64 given;
        bool tail; // a body of equal rounds and a tail of small blocks
    } rows[] = {{0, 15, 0, false},       {1, 15, 0, false},        {MB, 15, 0, false},
                {20 * MB, 15, 0, false}, {50 * MB, 15, 0, true},   {50 * MB + 12345, 15, 0, true},
                {100 * MB, 15, 0, true}, {10 * MB, 1, 0, false},   {16 * MB, 4, 0, true},
                {400 * MB, 4, 0, true},  {50 * MB, 15, MB, false}, {7 * MB + 3, 1, 2 * MB, false}};
    for (const auto &row : rows) {
        const std::vector<qint64> plan = DeflateBlockPlan(row.size, row.threads, row.given);
        const std::string name = std::to_string(row.size) + " bytes on " + std::to_string(row.threads);
        ASSERT_FALSE(plan.empty()) << name;
        EXPECT_EQ(std::accumulate(plan.begin(), plan.end(), qint64(0)), row.size) << name;
        const qint64 first = row.given > 0 ? row.given : DeflateBlockBytes(row.size, row.threads);
        const qint64 smallest = row.tail ? 192 * KB : std::min(first, MB) / 2;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_LE(plan[i], std::max<qint64>(first, 1)) << name << " block " << i;
            if (i + 1 == plan.size())
                continue;
            EXPECT_GE(plan[i], smallest) << name << " block " << i;
            // The last block may carry a rest too small for a block of its own.
            const qint64 rest = i + 2 == plan.size() ? smallest / 2 : 0;
            EXPECT_GE(plan[i] + rest, plan[i + 1]) << name << " block " << i;
        }
        if (row.threads == 1 || row.given > 0) {
            for (size_t i = 0; i + 1 < plan.size(); ++i)
                EXPECT_EQ(plan[i], first) << name << " block " << i;
        }
        if (!row.tail)
            continue;
        // The body: two or more rounds of one block per thread, alike but for
        // the rounding of the last.
        const auto body = size_t(
            std::count_if(plan.begin(), plan.end(), [&](qint64 b) { return b > plan.front() - qint64(plan.size()); }));
        EXPECT_EQ(body % size_t(row.threads), 0u) << name;
        EXPECT_GE(body, 2 * size_t(row.threads)) << name;
        EXPECT_GE(plan.front(), MB) << name;
        // The tail: a quarter round or less of the file, whose last round
        // of blocks is small.
        const qint64 tail = std::accumulate(plan.begin() + qsizetype(body), plan.end(), qint64(0));
        EXPECT_LE(tail, row.threads * first / 4 + plan.front()) << name;
        ASSERT_GT(plan.size(), body + size_t(row.threads)) << name;
        for (auto i = plan.size() - size_t(row.threads); i < plan.size(); ++i)
            EXPECT_LE(plan[i], 288 * KB) << name << " block " << i;
        EXPECT_LE(plan.size(), body + 4 * size_t(row.threads)) << name;
    }
}

// The threads stop two rounds of blocks ahead of the piece taken next, so
// the pieces held stay bounded by the threads and the block, however slowly
// they are written; taking pieces lets them go on, and the pieces join into
// the file's own deflate stream.
TEST(FileDeflater, HoldsAtMostTwoRoundsOfPiecesAhead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gate.out"));
    const QByteArray data = Make(120 * 16 * KB + 5, Content::Text);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(data), data.size());
    }
    DeflateOptions options;
    options.threads = 3;
    options.blockBytes = 16 * KB;
    FileDeflater deflater(options);
    QString error;
    ASSERT_TRUE(deflater.start(file, &error)) << error.toStdString();
    const auto settle = [&](qint64 expected) {
        for (int waited = 0; deflater.piecesHeld() < expected && waited < 20000; waited += 5)
            QThread::msleep(5);
        QThread::msleep(50);
        EXPECT_EQ(deflater.piecesHeld(), expected);
    };
    settle(6);
    QByteArray stream;
    for (int taken = 0; taken < 10; ++taken) {
        QByteArray piece;
        ASSERT_TRUE(deflater.next(&piece));
        stream += piece;
    }
    settle(6);
    for (QByteArray piece; deflater.next(&piece);)
        stream += piece;
    EXPECT_TRUE(deflater.finished());
    EXPECT_TRUE(deflater.error().isEmpty());
    EXPECT_EQ(deflater.size(), quint64(data.size()));
    EXPECT_EQ(deflater.compressedSize(), quint64(stream.size()));
    EXPECT_EQ(deflater.crc(), quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                            uInt(data.size()))));
    // The pieces inflate as one raw deflate stream to the file.
    QByteArray back(data.size() + 1, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(back.data());
    z.avail_out = uInt(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    back.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    EXPECT_EQ(back, data);
}

} // namespace
