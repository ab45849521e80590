// CThreadPriority: the calling thread runs above the machine's ordinary threads for a while
// and goes back to where it was. The real-time class where the user may have it (a limit
// RLIMIT_RTPRIO above 0, or CAP_SYS_NICE); else the lowest nice value the user may take;
// else nothing, with the reason.
#pragma once
#include <sched.h>
#include <string>
#include <sys/types.h>

namespace orvix {

class CThreadPriority {
public:
    enum class Raised { None, RealTime, Nice };

    // The thread that constructs it is the one raised and restored.
    CThreadPriority();
    // Back where it was.
    ~CThreadPriority();
    CThreadPriority(const CThreadPriority&) = delete;
    CThreadPriority& operator=(const CThreadPriority&) = delete;

    // Raises the thread (nothing when it is raised already); None, with the reason in `why`,
    // when this user may not raise it.
    Raised Raise(std::string* why = nullptr);
    // Puts back the class, priority and nice value the thread had before Raise.
    void Restore();
    Raised Current() const { return raised_; }

private:
    pid_t thread_;
    int policy_ = SCHED_OTHER;
    sched_param param_{};
    int nice_ = 0;
    Raised raised_ = Raised::None;
};

} // namespace orvix
