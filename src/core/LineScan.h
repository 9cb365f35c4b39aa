#pragma once

// Searches of the BBS text copies, 16 bytes at a time where the processor
// has SSE2, so runs of lines that are already right go by at memory speed.
// Each has a plain loop that gives the same answer elsewhere.

#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zorvik {

// The first byte at which the import copy must do something other than copy:
// a code 26, or a CR not followed by an LF (also a CR that is the last byte).
// n when there is none.
inline qsizetype FindImportFix(const char *p, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i eof = _mm_set1_epi8(26);
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
        const int mask = _mm_movemask_epi8(_mm_or_si128(loneCr, _mm_cmpeq_epi8(here, eof)));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == 26 || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')))
            return i;
    return n;
}

// From a line start (p[-1] is the LF that ended the line before), finds the
// first place where the multipart cut must look at a line: an LF without a CR
// before it, or a line that starts with '/'. Counts the LFs before it in *lfs
// and gives the offset of the last of them in *lastLf (-1 when none). n when
// there is none.
inline qsizetype FindCutEvent(const char *p, qsizetype n, qsizetype *lfs, qsizetype *lastLf)
{
    qsizetype i = 0;
    qsizetype count = 0;
    qsizetype last = -1;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8('/');
    for (; i + 16 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
        const __m128i isLf = _mm_cmpeq_epi8(here, lf);
        const __m128i bareLf = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), isLf);
        const __m128i lineSlash = _mm_and_si128(_mm_cmpeq_epi8(before, lf), _mm_cmpeq_epi8(here, slash));
        unsigned lines = unsigned(_mm_movemask_epi8(isLf));
        const unsigned events = unsigned(_mm_movemask_epi8(_mm_or_si128(bareLf, lineSlash)));
        if (events != 0)
            lines &= (1u << __builtin_ctz(events)) - 1; // only the LFs before the event
        if (lines != 0) {
            count += __builtin_popcount(lines);
            last = i + 31 - __builtin_clz(lines);
        }
        if (events != 0) {
            *lfs = count;
            *lastLf = last;
            return i + __builtin_ctz(events);
        }
    }
#endif
    for (; i < n; ++i) {
        const char before = p[i - 1];
        if ((p[i] == '\n' && before != '\r') || (p[i] == '/' && before == '\n'))
            break;
        if (p[i] == '\n') {
            ++count;
            last = i;
        }
    }
    *lfs = count;
    *lastLf = last;
    return i;
}

} // namespace zorvik
