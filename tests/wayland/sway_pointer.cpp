// Moves sway's pointer to a point of the desktop and clicks there, through a virtual pointer
// (zwlr_virtual_pointer_manager_v1), for the compositor tests: a headless sway has no pointer
// device, and its clients (swaybar) get no pointer until one is there. The virtual pointer is
// made, given a moment to be taken up by the clients, moved and clicked with the left button,
// and kept SECONDS more, so that what the click opened can be looked at while the
// pointer stays (a pointer that goes ends the grabs of menus). With "move" it only moves there.
//   sway_pointer X Y WIDTH HEIGHT [SECONDS [move]]   (X, Y within the WIDTH × HEIGHT desktop)
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <chrono>

#include "wayland_wire.hpp"

namespace {

using coastwheel::testing::wayland_wire::Connection;
using coastwheel::testing::wayland_wire::kDisplay;
using coastwheel::testing::wayland_wire::kRegistry;
using coastwheel::testing::wayland_wire::Request;
using coastwheel::testing::wayland_wire::roundTrip;

constexpr std::uint32_t kFirstCallback = 3;
constexpr std::uint32_t kManager = 4;
constexpr std::uint32_t kPointer = 5;
constexpr std::uint32_t kSecondCallback = 6;
constexpr std::uint32_t kThirdCallback = 7;
constexpr std::uint16_t kCreateVirtualPointer = 0;
constexpr std::uint16_t kMotionAbsolute = 1;
constexpr std::uint16_t kButton = 2;
constexpr std::uint16_t kFrame = 4;
/// BTN_LEFT of linux/input-event-codes.h.
constexpr std::uint32_t kLeftButton = 0x110;

bool number(const char* text, long least, long most, std::uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < least || parsed > most) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t seconds = 0;
    if (argc < 5 || argc > 7 || !number(argv[3], 1, 100000, width) || !number(argv[4], 1, 100000, height) ||
        !number(argv[1], 0, static_cast<long>(width) - 1, x) || !number(argv[2], 0, static_cast<long>(height) - 1, y) ||
        (argc >= 6 && !number(argv[5], 0, 600, seconds)) || (argc == 7 && std::string(argv[6]) != "move")) {
        std::cerr << "usage: sway_pointer X Y WIDTH HEIGHT [SECONDS [move]]   (whole desktop pixels)\n";
        return 2;
    }
    const bool click = argc != 7;
    std::string problem;
    Connection connection;
    if (!connection.open(problem)) {
        std::cerr << "sway_pointer: " << problem << '\n';
        return 1;
    }
    std::optional<std::uint32_t> name;
    std::uint32_t version = 0;
    if (!connection.send(Request(kDisplay, 1).word(kRegistry)) ||
        !connection.send(Request(kDisplay, 0).word(kFirstCallback)) ||
        !roundTrip(connection, kFirstCallback, "zwlr_virtual_pointer_manager_v1", &name, &version, problem)) {
        std::cerr << "sway_pointer: " << (problem.empty() ? "cannot talk to the compositor" : problem) << '\n';
        return 1;
    }
    if (!name) {
        std::cerr << "sway_pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n";
        return 1;
    }
    // The default seat (a null seat argument).
    bool sent = connection.send(Request(kRegistry, 0)
                                    .word(*name)
                                    .text("zwlr_virtual_pointer_manager_v1")
                                    .word(1)
                                    .word(kManager)) &&
                connection.send(Request(kManager, kCreateVirtualPointer).word(0).word(kPointer)) &&
                connection.send(Request(kDisplay, 0).word(kSecondCallback));
    if (!sent || !roundTrip(connection, kSecondCallback, {}, nullptr, nullptr, problem)) {
        std::cerr << "sway_pointer: " << (problem.empty() ? "no virtual pointer" : problem) << '\n';
        return 1;
    }
    // The seat has a pointer now: its clients bind theirs before the click comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::uint32_t time = 1000;
    sent = connection.send(Request(kPointer, kMotionAbsolute).word(time).word(x).word(y).word(width).word(height)) &&
           connection.send(Request(kPointer, kFrame));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    time += 200;
    if (click)
        sent = sent && connection.send(Request(kPointer, kButton).word(time).word(kLeftButton).word(1)) &&
               connection.send(Request(kPointer, kFrame)) &&
               connection.send(Request(kPointer, kButton).word(time + 80).word(kLeftButton).word(0)) &&
               connection.send(Request(kPointer, kFrame));
    sent = sent && connection.send(Request(kDisplay, 0).word(kThirdCallback));
    if (!sent || !roundTrip(connection, kThirdCallback, {}, nullptr, nullptr, problem)) {
        std::cerr << "sway_pointer: " << (problem.empty() ? "the click was not taken" : problem) << '\n';
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
