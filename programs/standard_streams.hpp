#pragma once
// Standard input, output and error as a program started by someone else finds them: any may be
// closed (`coastwheel --filter <&-`). The next descriptor opened would then take its number, and
// an epoll or device descriptor read or written as stdin or stdout.

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace coastwheel {

/// The numbers among 0, 1 and 2 that are not open.
inline std::vector<int> closedStandardStreams() {
    std::vector<int> closed;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) < 0) closed.push_back(fd);
    return closed;
}

/// Opens /dev/null in place of each closed one, so that no later descriptor takes its number.
inline void fillClosedStandardStreams() {
    for (int fd : closedStandardStreams()) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace coastwheel
