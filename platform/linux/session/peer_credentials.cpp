/*
 * Asks the kernel through SO_PEERCRED which user the socket's peer has; a failed call or an answer
 * of another size gives nullopt.
 */
#include "platform/linux/session/peer_credentials.hpp"

#include <sys/socket.h>

namespace coastwheel::linux_platform {

std::optional<uid_t> socketPeerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

}  // namespace coastwheel::linux_platform
