#pragma once
// read(2), write(2) and epoll_wait(2) as plain system calls, for the calls every input frame
// makes. glibc's wrappers of these are cancellation points: once a process has a second thread
// (--filter's tap thread beside its main loop), each call switches asynchronous cancellation on
// and off around the system call, which costs more than the frame's own work. No thread of this
// program is ever cancelled, so nothing is lost. Each returns what the wrapper returns: the
// result, or -1 with errno set.

#include <signal.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace coastwheel::linux_platform {

inline ssize_t plainRead(int fd, void* buffer, std::size_t size) { return ::syscall(SYS_read, fd, buffer, size); }

inline ssize_t plainWrite(int fd, const void* buffer, std::size_t size) {
    return ::syscall(SYS_write, fd, buffer, size);
}

/// epoll_pwait without a signal mask is epoll_wait (the only form some architectures have).
inline int plainEpollWait(int epoll, epoll_event* events, int most, int timeoutMs) {
    return static_cast<int>(::syscall(SYS_epoll_pwait, epoll, events, most, timeoutMs, nullptr, _NSIG / 8));
}

}  // namespace coastwheel::linux_platform
