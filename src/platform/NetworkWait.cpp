/*
 * Keeps per thread the stop, the wait going on and the number of answer holds, so none of them
 * needs a lock.
 */
#include "platform/NetworkWait.h"

namespace zorvik {

namespace {

thread_local const NetworkWaitStop *TheStop = nullptr;
thread_local const NetworkWait *TheWait = nullptr;
thread_local int AnswerHolds = 0;

} // namespace

void SetNetworkWaitStop(const NetworkWaitStop *stop)
{
    TheStop = stop;
}

const NetworkWaitStop *CurrentNetworkWaitStop()
{
    return TheStop;
}

const NetworkWait *CurrentNetworkWait()
{
    return TheWait;
}

NetworkWaitScope::NetworkWaitScope(const NetworkWait &wait) : outer_(TheWait)
{
    TheWait = &wait;
}

NetworkWaitScope::~NetworkWaitScope()
{
    // Puts back the enclosing wait, or nullptr; nested scopes must therefore end in reverse order.
    TheWait = outer_;
}

AnswerMustArrive::AnswerMustArrive()
{
    ++AnswerHolds;
}

AnswerMustArrive::~AnswerMustArrive()
{
    --AnswerHolds;
}

bool AnswerMustArrive::held()
{
    return AnswerHolds > 0;
}

} // namespace zorvik
