#pragma once
// A socket at a path that a client takes for a D-Bus bus, and that misbehaves the way buses do
// that are not ours or not well: it closes at once (another user's bus refusing us), never says
// a word, answers the authentication with nonsense, or accepts the authentication and closes
// before registering. It serves on a thread of its own until destroyed.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace coastwheel::testing {

enum class HostileBusKind { closesAtOnce, neverAnswers, answersNonsense, closesAfterAuthentication };

inline const char* nameOf(HostileBusKind kind) {
    switch (kind) {
    case HostileBusKind::closesAtOnce:
        return "closes at once";
    case HostileBusKind::neverAnswers:
        return "never answers";
    case HostileBusKind::answersNonsense:
        return "answers nonsense";
    case HostileBusKind::closesAfterAuthentication:
        return "closes after the authentication";
    }
    return "?";
}

/// The kind named as on hostile_bus_peer's command line ("closes", "silent", "nonsense",
/// "registration"), or nullopt.
inline std::optional<HostileBusKind> hostileBusKindNamed(std::string_view name) {
    if (name == "closes") return HostileBusKind::closesAtOnce;
    if (name == "silent") return HostileBusKind::neverAnswers;
    if (name == "nonsense") return HostileBusKind::answersNonsense;
    if (name == "registration") return HostileBusKind::closesAfterAuthentication;
    return std::nullopt;
}

class HostileBus {
public:
    /// Listens at `socket`; throws std::runtime_error when it cannot.
    HostileBus(std::filesystem::path socket, HostileBusKind kind) : socket_(std::move(socket)), kind_(kind) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socket_.string().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        ::unlink(socket_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            closeAll();
            throw std::runtime_error("cannot listen at " + socket_.string());
        }
        if (::pipe2(stop_, O_CLOEXEC) != 0) {
            closeAll();
            throw std::runtime_error("pipe");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileBus() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(stop_[1], &byte, 1);
        thread_.join();
        closeAll();
    }
    HostileBus(const HostileBus&) = delete;
    HostileBus& operator=(const HostileBus&) = delete;

    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    /// Closes what is open (a constructor that throws has no destructor run) and removes the socket.
    void closeAll() {
        for (const Client& client : clients_)
            if (client.fd >= 0) ::close(client.fd);
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
        ::unlink(socket_.c_str());
    }

    struct Client {
        int fd;
        std::string heard;
        bool authenticated = false;
    };

    void serve() {
        for (;;) {
            std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Client& client : clients_) watched.push_back({client.fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) return;
            if (watched[1].revents != 0) accept();
            for (std::size_t i = 2; i < watched.size(); ++i)
                if (watched[i].revents != 0) hear(watched[i].fd);
            std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
        }
    }

    void accept() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        if (kind_ == HostileBusKind::closesAtOnce) {
            ::close(fd);
            return;
        }
        clients_.push_back({fd, {}});
    }

    void hear(int fd) {
        for (Client& client : clients_) {
            if (client.fd != fd) continue;
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(fd);
                client.fd = -1;
                return;
            }
            client.heard.append(buffer, static_cast<std::size_t>(got));
            answer(client);
            return;
        }
    }

    void answer(Client& client) {
        // A client that has gone already must not end this process with SIGPIPE.
        const auto say = [&](std::string_view text) {
            static_cast<void>(::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL));
        };
        switch (kind_) {
        case HostileBusKind::closesAtOnce:
        case HostileBusKind::neverAnswers:
            return;
        case HostileBusKind::answersNonsense:
            if (client.heard.find("\r\n") != std::string::npos) say("\x01\x02 nonsense \xff\r\n");
            client.heard.clear();
            return;
        case HostileBusKind::closesAfterAuthentication:
            if (!client.authenticated && client.heard.find("AUTH") != std::string::npos &&
                client.heard.find("\r\n") != std::string::npos) {
                client.authenticated = true;
                client.heard.clear();
                say("OK 0123456789abcdef0123456789abcdef\r\n");
                return;
            }
            if (client.heard.find("NEGOTIATE_UNIX_FD") != std::string::npos) {
                client.heard.clear();
                say("ERROR\r\n");
                return;
            }
            // BEGIN, then the Hello that would register the client: closed unanswered.
            if (client.heard.find("BEGIN") != std::string::npos) {
                ::close(client.fd);
                client.fd = -1;
            }
            return;
        }
    }

    std::filesystem::path socket_;
    HostileBusKind kind_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::vector<Client> clients_;
    std::thread thread_;
};

}  // namespace coastwheel::testing
