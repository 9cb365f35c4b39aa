#pragma once

#include "platform/LineTransport.h"

#include <functional>

namespace zorvik {

// What one message may grow to. The size the server announced (POP3: the
// RETR reply's, else the LIST size given here; IMAP: the RFC822.SIZE given
// here, then the literal's) with a margin for differences in line ends and
// dot-stuffing, and the maximum message size, bound it; its deadline grows
// with what was announced, never with what comes. beforeWrite runs before
// each block goes to the file with its size (the free-space reserve; IMAP
// asks once for the whole literal before its first byte); what it raises
// ends the message.
struct MessageBounds {
    qint64 listed = -1;  // the size the listing gave; -1: none
    qint64 maxBytes = 0; // the maximum message size; 0: none
    std::function<void(qint64 bytes)> beforeWrite;
};

// The most a message that announced `octets` may send: a generous margin,
// since counts differ in line ends and dot-stuffing.
inline qint64 MostOctetsFor(qint64 octets)
{
    return 2 * octets + MaxLineBytes;
}

} // namespace zorvik
