// hostile_bus_peer SOCKET KIND: a misbehaving bus at SOCKET until SIGTERM or SIGINT, for the
// scripted hostile run (hostile_run.sh). KIND: closes, silent, nonsense or registration
// (tests/support/hostile_bus.hpp).

#include <csignal>
#include <iostream>

#include "support/hostile_bus.hpp"

int main(int argc, char** argv) try {
    const auto kind = argc == 3 ? coastwheel::testing::hostileBusKindNamed(argv[2]) : std::nullopt;
    if (!kind) {
        std::cerr << "usage: hostile_bus_peer SOCKET closes|silent|nonsense|registration\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const coastwheel::testing::HostileBus bus(argv[1], *kind);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "hostile_bus_peer: " << error.what() << '\n';
    return 1;
}
