// Moves KWin's pointer to a point of the desktop, through KWin's fake input protocol
// (org_kde_kwin_fake_input, request pointer_motion_absolute), for the compositor tests: a
// headless KWin has no pointer device of its own. KWin must offer the protocol to any client
// (KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). It returns once KWin has handled the motion (a
// wl_display.sync answered after it).
//   kwin_pointer X Y
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "wayland_wire.hpp"

namespace {

using coastwheel::testing::wayland_wire::Connection;
using coastwheel::testing::wayland_wire::Request;
using coastwheel::testing::wayland_wire::roundTrip;

using coastwheel::testing::wayland_wire::kDisplay;
using coastwheel::testing::wayland_wire::kRegistry;
constexpr std::uint32_t kFirstCallback = 3;
constexpr std::uint32_t kFakeInput = 4;
constexpr std::uint32_t kSecondCallback = 5;
// org_kde_kwin_fake_input: pointer_motion_absolute came with version 3.
constexpr std::uint32_t kFakeInputVersion = 3;
constexpr std::uint16_t kAuthenticate = 0;
constexpr std::uint16_t kPointerMotionAbsolute = 9;

bool number(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < -100000 || parsed > 100000) return false;
    value = static_cast<double>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double x = 0;
    double y = 0;
    if (argc != 3 || !number(argv[1], x) || !number(argv[2], y)) {
        std::cerr << "usage: kwin_pointer X Y   (whole desktop pixels)\n";
        return 2;
    }
    std::string problem;
    Connection connection;
    if (!connection.open(problem)) {
        std::cerr << "kwin_pointer: " << problem << '\n';
        return 1;
    }
    std::optional<std::uint32_t> name;
    std::uint32_t version = 0;
    if (!connection.send(Request(kDisplay, 1).word(kRegistry)) ||
        !connection.send(Request(kDisplay, 0).word(kFirstCallback)) ||
        !roundTrip(connection, kFirstCallback, "org_kde_kwin_fake_input", &name, &version, problem)) {
        std::cerr << "kwin_pointer: " << (problem.empty() ? "cannot talk to KWin" : problem) << '\n';
        return 1;
    }
    if (!name || version < kFakeInputVersion) {
        std::cerr << "kwin_pointer: KWin offers no org_kde_kwin_fake_input of version " << kFakeInputVersion
                  << " or later (start it with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)\n";
        return 1;
    }
    const bool sent =
        connection.send(Request(kRegistry, 0)
                            .word(*name)
                            .text("org_kde_kwin_fake_input")
                            .word(kFakeInputVersion)
                            .word(kFakeInput)) &&
        connection.send(Request(kFakeInput, kAuthenticate).text("Coastwheel tests").text("moves the pointer")) &&
        connection.send(Request(kFakeInput, kPointerMotionAbsolute).fixed(x).fixed(y)) &&
        connection.send(Request(kDisplay, 0).word(kSecondCallback));
    if (!sent || !roundTrip(connection, kSecondCallback, {}, nullptr, nullptr, problem)) {
        std::cerr << "kwin_pointer: " << (problem.empty() ? "cannot talk to KWin" : problem) << '\n';
        return 1;
    }
    return 0;
}
