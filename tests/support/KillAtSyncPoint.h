#pragma once

#include "core/DurableBatch.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik::test {

// Runs the work in a child process that is killed (SIGKILL) the n-th time it
// reaches the batch sync point, where files are written and none is synced:
// what the child leaves on disk is what a kill at that moment leaves. True
// when the child died there; false when the work ended (or failed) first.
inline bool KilledAtSyncPoint(const std::function<void()> &work, int n = 1)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        int reached = 0;
        SetBatchSyncPoint([&reached, n] {
            if (++reached == n)
                ::raise(SIGKILL);
        });
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace zorvik::test
