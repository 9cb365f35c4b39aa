#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace zorvik {

// libdeflate's first near-optimal level. Measured on a 50 MB BBS export file
// it gives 0.940 of Info-ZIP's -9 size; levels 11 and 12 save another 0.01 %
// for 30 % and 55 % more time, level 9 is 8 % larger than level 10.
constexpr int ArchiveDeflateLevel = 10;

// How a file is cut for compression on several cores. Zero picks the default.
struct DeflateOptions {
    int level = ArchiveDeflateLevel;
    int threads = 0;       // 0: every core this process may run on
    qint64 blockBytes = 0; // 0: DeflateBlockPlan(size, threads)
};

// One file as a single raw deflate stream, in pieces (one per block) that
// follow each other without a gap.
struct DeflatedStream {
    std::vector<QByteArray> pieces;
    quint32 crc = 0;  // CRC-32 of the uncompressed bytes
    quint64 size = 0; // uncompressed bytes
    quint64 compressedSize = 0;
};

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

// The block size for a file: blocks of 2 to 4 MB, as many as the threads or
// a multiple of them where the file allows. Below 2 MB a block loses more
// than 0.3 % of its size to matches that would reach into the block before;
// above 4 MB nearly nothing is won.
qint64 DeflateBlockBytes(qint64 fileSize, int threads);

// The lengths of the blocks a file is cut into on this many threads, in file
// order, none larger than DeflateBlockBytes(). Blocks are handed out in that
// order to whichever thread is free. A file large enough for 2 MB per thread
// is cut into a body of two or more rounds of equal blocks, one per thread
// each, and a tail of a quarter round whose blocks are what is left over the
// threads, shrinking down to 192 KB: the threads come to the tail together
// and finish within a small block of each other. A smaller file's blocks are
// what is left over the threads, at least 1 MB. On one thread the blocks are
// all alike; with a block size given, every block has it.
std::vector<qint64> DeflateBlockPlan(qint64 fileSize, int threads, qint64 blockBytes = 0);

// Compresses a file in blocks on a pool of threads with libdeflate while its
// pieces are taken in file order, so they can be written while the rest is
// still compressed. Every block but the last ends on a byte boundary as a
// non-final block, so the pieces form one deflate stream, and the blocks'
// CRC-32s are combined as they are taken. The threads run at most two rounds
// of the largest block ahead of the piece taken next (in bytes of the file):
// what is held is bounded by the threads and the block size, not by the file.
class FileDeflater {
public:
    explicit FileDeflater(const DeflateOptions &options = {});
    // Stops the threads (pieces not taken are dropped).
    ~FileDeflater();
    FileDeflater(const FileDeflater &) = delete;
    FileDeflater &operator=(const FileDeflater &) = delete;

    // Opens the file and starts the threads. False (with the reason) when
    // the file cannot be opened.
    bool start(const QString &path, QString *error);
    // The next piece, waiting until it is compressed. False after the last
    // one, and when the file could not be read or compressed (error()).
    bool next(QByteArray *piece);
    // Why the stream stopped short; empty while it is whole.
    QString error() const;
    // True once every piece has been taken.
    bool finished() const;

    // Pieces compressed and not yet taken.
    qint64 piecesHeld() const;

    quint64 size() const;           // uncompressed bytes, from start()
    quint32 crc() const;            // CRC-32 of the pieces taken so far
    quint64 compressedSize() const; // bytes of the pieces taken so far

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The whole stream of a file at once (FileDeflater). False (with the
// reason) when the file cannot be read.
bool DeflateFile(const QString &path, DeflatedStream *out, QString *error, const DeflateOptions &options = {});

} // namespace zorvik
