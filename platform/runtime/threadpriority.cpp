#include "platform/runtime/threadpriority.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace orvix {

namespace {

// The lowest real-time priority: above every ordinary thread, below the system's own
// real-time threads, which must keep their place.
int RealTimePriority() { return sched_get_priority_min(SCHED_RR); }

// The lowest nice value RLIMIT_NICE lets this user take (20 - limit), or the present one.
int LowestNiceAllowed(int current)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -20;
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);
    return lowest < current ? lowest : current;
}

} // namespace

CThreadPriority::CThreadPriority() : thread_(gettid()) {}

CThreadPriority::~CThreadPriority() { Restore(); }

CThreadPriority::Raised CThreadPriority::Raise(std::string* why)
{
    if (raised_ != Raised::None)
        return raised_;
    policy_ = sched_getscheduler(thread_);
    const int policy = policy_ & ~SCHED_RESET_ON_FORK;
    if (policy_ < 0 || sched_getparam(thread_, &param_) != 0) {
        if (why)
            *why = std::string("its scheduling could not be read (") + strerrorname_np(errno) + ")";
        return raised_;
    }
    // Already real-time (started so): nothing to raise, nothing to put back, nothing to tell.
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        if (why)
            why->clear();
        return raised_;
    }
    errno = 0;
    nice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(thread_));
    if (errno != 0)
        nice_ = 0;

    // The raise is this thread's alone: threads it makes meanwhile (Qt's workers, a statistics
    // job) start at the ordinary class and a nice value of at least 0.
    sched_param realTime{};
    realTime.sched_priority = RealTimePriority();
    if (sched_setscheduler(thread_, SCHED_RR | SCHED_RESET_ON_FORK, &realTime) == 0)
        return raised_ = Raised::RealTime;
    const int refusal = errno;
    const int nice = LowestNiceAllowed(nice_);
    if (nice < nice_ && sched_setscheduler(thread_, policy | SCHED_RESET_ON_FORK, &param_) == 0
        && setpriority(PRIO_PROCESS, static_cast<id_t>(thread_), nice) == 0)
        return raised_ = Raised::Nice;
    // The errors go by their names, which no locale translates: this room has no converter
    // of the locale's text into the program's.
    if (why)
        *why = std::string("this user may take neither the real-time class (") + strerrorname_np(refusal)
               + ") nor a lower nice value than " + std::to_string(nice_)
               + " (RLIMIT_RTPRIO and RLIMIT_NICE, or CAP_SYS_NICE, allow them)";
    return raised_;
}

void CThreadPriority::Restore()
{
    if (raised_ == Raised::None)
        return;
    if (raised_ == Raised::Nice)
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread_), nice_);
    // Only a thread that may take the real-time class may also clear the reset-on-fork mark:
    // without that right the class goes back with the mark kept, which is harmless then.
    if (sched_setscheduler(thread_, policy_, &param_) != 0)
        sched_setscheduler(thread_, policy_ | SCHED_RESET_ON_FORK, &param_);
    raised_ = Raised::None;
}

} // namespace orvix
