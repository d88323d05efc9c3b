// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kolmo {

// Maps a priority to Linux scheduling for the calling thread: tpIdle changes the scheduling
// policy, the others set a nice value.
bool SetCurrentThreadPriority(TThreadPriority priority) {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (priority == TThreadPriority::tpIdle) {
        // SCHED_IDLE accepts only a static priority of 0, which the empty braces give.
        sched_param param{};
        return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
    }
    int nice = 0;
    switch (priority) {
        case TThreadPriority::tpLowest:
            nice = 19;
            break;
        case TThreadPriority::tpLower:
            nice = 10;
            break;
        // tpNormal and the three above it all share nice 0.
        default:
            nice = 0;
            break;
    }
    // On Linux a thread id names one thread for setpriority.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace kolmo
