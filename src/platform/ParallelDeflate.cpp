#include "platform/ParallelDeflate.h"

#include <QFile>

#include <libdeflate.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace zorvik {

namespace {

constexpr qint64 SmallestBlock = 2 * 1024 * 1024;
constexpr qint64 LargestBlock = 4 * 1024 * 1024;
// The smallest block of a small file's plan: about 0.5 % lost to the
// matches it cannot reach back for, on a few blocks only.
constexpr qint64 TailBlock = 1024 * 1024;
// The smallest block at the end of a large file's plan. Each block costs
// about 1 KB of output whatever its length (the matches it cannot reach back
// for, its own code tables), so the 20 or so blocks this small cost 0.05 %
// of a 50 MB file's size, and the threads finish within one of them.
constexpr qint64 LastBlock = 192 * 1024;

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
    // A rest too small for a block of its own goes with the block before it.
    const auto take = [&](qint64 length, qint64 smallest) {
        if (left - length < smallest / 2)
            length = left;
        plan.push_back(std::max<qint64>(length, 0));
        left -= length;
    };
    if (blockBytes > 0 || threads == 1) {
        do
            take(first, std::min(TailBlock, first));
        while (left > 0);
        return plan;
    }
    // The tail, the last quarter of one round of blocks, shrinks down to
    // LastBlock; the body before it is cut into rounds of equal blocks, one
    // per thread each, so that the threads reach the tail together. Two
    // rounds at least: a thread that shares its core with another program
    // for a while then holds up the others by half as much.
    const qint64 tail = std::min(fileSize, threads * first) / 4;
    const qint64 body = fileSize - tail;
    if (body < threads * SmallestBlock) {
        // Too small a file for a block per thread of the body: blocks of
        // what is left over the threads, at least TailBlock.
        do
            take(std::clamp((left + threads - 1) / threads, std::min(TailBlock, first), first),
                 std::min(TailBlock, first));
        while (left > 0);
        return plan;
    }
    const qint64 rounds = std::max<qint64>(2, (body + threads * first - 1) / (threads * first));
    const qint64 bodyBlock = (body + rounds * threads - 1) / (rounds * threads);
    for (qint64 i = 0; i < rounds * threads && left > tail; ++i)
        take(std::min(bodyBlock, left - tail), LastBlock);
    while (left > 0)
        take(std::clamp(left / threads, LastBlock, bodyBlock), LastBlock);
    return plan;
}

struct FileDeflater::State {
    DeflateOptions options;
    QFile file;
    quint64 size = 0;
    std::vector<qint64> plan;
    std::vector<qint64> offsets;
    qint64 window = 0; // bytes of the file that may be handed out from the block taken next on
    std::vector<std::thread> pool;

    std::mutex lock;                    // guards everything below
    std::condition_variable compressed; // a piece is done, or the work stopped
    std::condition_variable taken;      // a piece was taken, or the work stopped
    std::vector<QByteArray> pieces;
    std::vector<quint32> crcs;
    std::vector<bool> done;
    qint64 handedOut = 0; // blocks given to a thread
    qint64 next = 0;      // the block whose piece is taken next
    bool stopping = false;
    QString error;
    quint32 crc = 0;
    quint64 compressedSize = 0;

    void fail(const QString &why)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (error.isEmpty())
            error = why;
        compressed.notify_all();
        taken.notify_all();
    }

    // The next block for a thread, or -1 when there is none to do.
    qint64 handOut()
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto count = qint64(plan.size());
        const auto room = [&] {
            const auto i = size_t(handedOut);
            return offsets[i] + plan[i] <= offsets[size_t(next)] + window;
        };
        taken.wait(guard, [&] { return stopping || !error.isEmpty() || handedOut >= count || room(); });
        if (stopping || !error.isEmpty() || handedOut >= count)
            return -1;
        return handedOut++;
    }

    void work()
    {
        const qint64 block = std::max<qint64>(1, *std::max_element(plan.begin(), plan.end()));
        Compressor compressor(libdeflate_alloc_compressor(options.level));
        if (!compressor)
            return fail(QStringLiteral("cannot start the compressor"));
        // One input and one output buffer per thread, used for every block it
        // compresses; each piece is then copied out at its own length.
        QByteArray input(block, Qt::Uninitialized);
        const size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size_t(block));
        QByteArray output(qsizetype(bound) + 8, Qt::Uninitialized);
        const int fd = file.handle();
        for (qint64 i; (i = handOut()) >= 0;) {
            const qint64 length = plan[size_t(i)];
            if (!ReadAt(fd, input.data(), length, offsets[size_t(i)]))
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            const auto blockCrc = quint32(libdeflate_crc32(0, input.constData(), size_t(length)));
            output.resize(qsizetype(bound) + 8);
            const size_t written =
                libdeflate_deflate_compress(compressor.get(), input.constData(), size_t(length), output.data(), bound);
            if (written == 0)
                return fail(QStringLiteral("the compressor failed"));
            output.resize(qsizetype(written));
            if (i + 1 < qint64(plan.size()) && !MakeJoinable(output))
                return fail(QStringLiteral("a compressed block does not decode"));
            QByteArray piece(output.constData(), output.size());
            const std::lock_guard<std::mutex> guard(lock);
            pieces[size_t(i)] = std::move(piece);
            crcs[size_t(i)] = blockCrc;
            done[size_t(i)] = true;
            compressed.notify_all();
        }
    }
};

FileDeflater::FileDeflater(const DeflateOptions &options) : d_(std::make_unique<State>())
{
    d_->options = options;
}

FileDeflater::~FileDeflater()
{
    {
        const std::lock_guard<std::mutex> guard(d_->lock);
        d_->stopping = true;
        d_->taken.notify_all();
    }
    for (std::thread &t : d_->pool)
        t.join();
}

bool FileDeflater::start(const QString &path, QString *error)
{
    State &d = *d_;
    d.file.setFileName(path);
    if (!d.file.open(QIODevice::ReadOnly)) {
        *error = d.file.errorString();
        return false;
    }
    const qint64 size = d.file.size();
    d.size = quint64(size);
    const int cores = d.options.threads > 0 ? d.options.threads : UsableCores();
    d.plan = DeflateBlockPlan(size, cores, d.options.blockBytes);
    d.offsets.assign(d.plan.size(), 0);
    for (size_t i = 1; i < d.plan.size(); ++i)
        d.offsets[i] = d.offsets[i - 1] + d.plan[i - 1];
    d.pieces.resize(d.plan.size());
    d.crcs.assign(d.plan.size(), 0);
    d.done.assign(d.plan.size(), false);
    const int threads = int(std::min<qint64>(cores, qint64(d.plan.size())));
    // Two rounds of the largest block: the small blocks of the tail never
    // wait for a slow block of the body to be written.
    d.window = 2 * qint64(threads) * *std::max_element(d.plan.begin(), d.plan.end());
    for (int t = 0; t < threads; ++t)
        d.pool.emplace_back([&d] { d.work(); });
    return true;
}

bool FileDeflater::next(QByteArray *piece)
{
    State &d = *d_;
    std::unique_lock<std::mutex> guard(d.lock);
    const auto count = qint64(d.plan.size());
    d.compressed.wait(guard, [&] { return !d.error.isEmpty() || d.next >= count || d.done[size_t(d.next)]; });
    if (!d.error.isEmpty() || d.next >= count)
        return false;
    const auto i = size_t(d.next);
    *piece = std::move(d.pieces[i]);
    d.pieces[i] = QByteArray();
    d.crc = i == 0 ? d.crcs[0] : quint32(crc32_combine(d.crc, d.crcs[i], z_off_t(d.plan[i])));
    d.compressedSize += quint64(piece->size());
    ++d.next;
    d.taken.notify_all();
    return true;
}

QString FileDeflater::error() const
{
    const std::lock_guard<std::mutex> guard(d_->lock);
    return d_->error;
}

bool FileDeflater::finished() const
{
    const std::lock_guard<std::mutex> guard(d_->lock);
    return d_->error.isEmpty() && !d_->plan.empty() && d_->next >= qint64(d_->plan.size());
}

qint64 FileDeflater::piecesHeld() const
{
    const std::lock_guard<std::mutex> guard(d_->lock);
    return qint64(std::count(d_->done.begin() + qsizetype(d_->next), d_->done.end(), true));
}

quint64 FileDeflater::size() const
{
    return d_->size;
}

quint32 FileDeflater::crc() const
{
    const std::lock_guard<std::mutex> guard(d_->lock);
    return d_->crc;
}

quint64 FileDeflater::compressedSize() const
{
    const std::lock_guard<std::mutex> guard(d_->lock);
    return d_->compressedSize;
}

bool DeflateFile(const QString &path, DeflatedStream *out, QString *error, const DeflateOptions &options)
{
    *out = {};
    FileDeflater deflater(options);
    if (!deflater.start(path, error))
        return false;
    for (QByteArray piece; deflater.next(&piece);)
        out->pieces.push_back(std::move(piece));
    if (!deflater.finished()) {
        *error = deflater.error();
        *out = {};
        return false;
    }
    out->size = deflater.size();
    out->crc = deflater.crc();
    out->compressedSize = deflater.compressedSize();
    return true;
}

} // namespace zorvik
