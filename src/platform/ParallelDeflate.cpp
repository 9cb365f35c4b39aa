#include "platform/ParallelDeflate.h"

#include <QFile>

#include <libdeflate.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace zorvik {

namespace {

constexpr qint64 SmallestBlock = 2 * 1024 * 1024;
constexpr qint64 LargestBlock = 4 * 1024 * 1024;
// The smallest block at the end of a plan: about 0.5 % lost to the matches
// it cannot reach back for, on a few blocks only.
constexpr qint64 TailBlock = 1024 * 1024;

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// Turns a complete raw deflate stream into one that the next block can
// follow: the final-block bit of its last block is cleared, and an empty
// stored block (as a sync flush writes it) brings it to a byte boundary.
// zlib's inflate, stopping at every block boundary, tells where the last
// block's header lies and how many bits of the last byte are unused.
bool MakeJoinable(QByteArray &stream)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    auto *data = reinterpret_cast<unsigned char *>(stream.data());
    z.next_in = data;
    z.avail_in = uInt(stream.size());
    qint64 header = 0; // bit position of the header of the block being decoded
    int unused = -1;   // unused bits of the last byte, known at the end of the last block
    unsigned char scratch[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        status = inflate(&z, Z_BLOCK);
        // Stopped at a block boundary: after the last block (inflate then
        // drops the rest of the byte) or before the next block's header.
        if (status == Z_OK && (z.data_type & 128)) {
            if (z.data_type & 64)
                unused = z.data_type & 7;
            else
                header = qint64(z.next_in - data) * 8 - (z.data_type & 7);
        }
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && unused >= 0;
    inflateEnd(&z);
    if (!whole || stream.isEmpty())
        return false;
    data[header / 8] &= static_cast<unsigned char>(~(1u << (header % 8)));
    data[stream.size() - 1] &= static_cast<unsigned char>((1u << (8 - unused)) - 1);
    // The stored block's three header bits fit into the unused bits, or take a byte.
    if (unused < 3)
        stream.append('\0');
    stream.append("\0\0\xff\xff", 4);
    return true;
}

bool ReadAt(int fd, char *into, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, size_t(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = ENODATA; // the file became shorter while it was read
        if (got <= 0)
            return false;
        into += got;
        length -= got;
        offset += got;
    }
    return true;
}

} // namespace

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

qint64 DeflateBlockBytes(qint64 fileSize, int threads)
{
    threads = std::max(1, threads);
    if (fileSize <= SmallestBlock)
        return std::max<qint64>(fileSize, 1);
    const qint64 perRound = threads * LargestBlock;
    const qint64 blocks = threads * ((fileSize + perRound - 1) / perRound);
    return std::max(SmallestBlock, (fileSize + blocks - 1) / blocks);
}

std::vector<qint64> DeflateBlockPlan(qint64 fileSize, int threads, qint64 blockBytes)
{
    threads = std::max(1, threads);
    const qint64 first = blockBytes > 0 ? blockBytes : DeflateBlockBytes(fileSize, threads);
    std::vector<qint64> plan;
    qint64 left = fileSize;
    do {
        qint64 length = first;
        if (blockBytes <= 0 && threads > 1)
            length = std::clamp((left + threads - 1) / threads, std::min(TailBlock, first), first);
        // A rest too small for a block of its own goes with this one.
        if (left - length < std::min(TailBlock, first) / 2)
            length = left;
        plan.push_back(std::max<qint64>(length, 0));
        left -= length;
    } while (left > 0);
    return plan;
}

bool DeflateFile(const QString &path, DeflatedStream *out, QString *error, const DeflateOptions &options)
{
    *out = {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    const int cores = options.threads > 0 ? options.threads : UsableCores();
    const std::vector<qint64> plan = DeflateBlockPlan(size, cores, options.blockBytes);
    const qint64 count = qint64(plan.size());
    std::vector<qint64> offsets(plan.size(), 0);
    for (size_t i = 1; i < plan.size(); ++i)
        offsets[i] = offsets[i - 1] + plan[i - 1];
    const qint64 block = std::max<qint64>(1, *std::max_element(plan.begin(), plan.end()));
    const int threads = int(std::min<qint64>(cores, count));
    out->pieces.resize(size_t(count));
    std::vector<quint32> crcs(static_cast<size_t>(count), 0);
    std::atomic<qint64> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    const int fd = file.handle();

    const auto work = [&] {
        Compressor compressor(libdeflate_alloc_compressor(options.level));
        QByteArray input(block, Qt::Uninitialized);
        const auto fail = [&](const QString &why) {
            const std::lock_guard<std::mutex> guard(errorLock);
            if (!failed.exchange(true))
                *error = why;
        };
        if (!compressor)
            return fail(QStringLiteral("cannot start the compressor"));
        const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size_t(block));
        for (qint64 i; !failed && (i = next++) < count;) {
            const qint64 offset = offsets[size_t(i)];
            const qint64 length = plan[size_t(i)];
            if (!ReadAt(fd, input.data(), length, offset))
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            crcs[size_t(i)] = quint32(libdeflate_crc32(0, input.constData(), size_t(length)));
            QByteArray &piece = out->pieces[size_t(i)];
            piece.resize(qsizetype(bound) + 8);
            const size_t written =
                libdeflate_deflate_compress(compressor.get(), input.constData(), size_t(length), piece.data(), bound);
            if (written == 0)
                return fail(QStringLiteral("the compressor failed"));
            piece.resize(qsizetype(written));
            if (i + 1 < count && !MakeJoinable(piece))
                return fail(QStringLiteral("a compressed block does not decode"));
            piece.squeeze();
        }
    };
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (std::thread &t : pool)
            t.join();
    }
    if (failed) {
        *out = {};
        return false;
    }
    out->size = quint64(size);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 length = plan[size_t(i)];
        out->crc = i == 0 ? crcs[0] : quint32(crc32_combine(out->crc, crcs[size_t(i)], z_off_t(length)));
        out->compressedSize += quint64(out->pieces[size_t(i)].size());
    }
    return true;
}

} // namespace zorvik
