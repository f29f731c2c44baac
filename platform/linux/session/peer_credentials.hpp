#pragma once
// Whose process is at the other end of a local socket: the back ends answer only to, and
// believe only, a compositor of the same user (or root's).

#include <sys/types.h>

#include <optional>

namespace coastwheel::linux_platform {

/// The user id of the peer of a connected AF_UNIX socket; nullopt when it cannot be told.
std::optional<uid_t> socketPeerUser(int fd);

/// A peer this process may trust with its lookups: the same user, or root.
inline bool trustedPeerUser(uid_t peer, uid_t self) { return peer == self || peer == 0; }

}  // namespace coastwheel::linux_platform
