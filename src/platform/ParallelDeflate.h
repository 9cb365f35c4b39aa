#pragma once

#include <QByteArray>
#include <QString>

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
// order. Blocks are handed out in that order to whichever thread is free, so
// each block is about what is left over the threads, at most
// DeflateBlockBytes() and at least 1 MB: the blocks shrink towards the end,
// the last ones finish close together and no core waits long for the
// slowest. On one thread the blocks are all alike. With a block size given,
// every block has it.
std::vector<qint64> DeflateBlockPlan(qint64 fileSize, int threads, qint64 blockBytes = 0);

// Compresses a file in blocks on a pool of threads with libdeflate and joins
// the blocks into one deflate stream: every block but the last ends on a byte
// boundary as a non-final block, and the CRC-32s are combined. A file of one
// block is compressed on one thread. False (with the reason) when the file
// cannot be read.
bool DeflateFile(const QString &path, DeflatedStream *out, QString *error, const DeflateOptions &options = {});

} // namespace zorvik
