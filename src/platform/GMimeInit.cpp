/*
 * Runs g_mime_init a single time, even when several threads call at once.
 */
#include <gmime/gmime.h>

#include "platform/GMimeInit.h"

#include <mutex>

namespace zorvik {

void EnsureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace zorvik
