// Preloaded into the real program (LD_PRELOAD) by the tests that must stop it
// at one exact moment: the rename that puts a durable file in place. When
// the target of a rename ends with $ZORVIK_KILL_AT_RENAME the process is
// killed before the rename happens, as a power cut or `kill -9` would at
// that instant; every other rename goes through.

#include <cstdio>
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

extern "C" int rename(const char *from, const char *to) noexcept
{
    const char *suffix = getenv("ZORVIK_KILL_AT_RENAME");
    if (suffix && *suffix && to) {
        const size_t length = strlen(to);
        const size_t tail = strlen(suffix);
        if (length >= tail && strcmp(to + length - tail, suffix) == 0)
            raise(SIGKILL);
    }
    using Rename = int (*)(const char *, const char *);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}
