// The uinput hardware of the mirror identity trial (mirror_identity_trial.sh): a keyboard with a
// wheel whose held keys the kernel repeats (EV_REP), as a USB keyboard's are. Writes
// "keyboard NODE" and "ready" to the file named on the command line, then reads commands from
// stdin: "hold" holds one key down for 1.2 s; end of input removes the device.

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "uinput_device.hpp"

namespace {

using coastwheel::kernel_test::UinputDevice;

UinputDevice::Shape repeatingKeyboardWithWheel() {
    UinputDevice::Shape shape{"Trial Keyboard", {{EV_REL, REL_WHEEL}, {EV_REP, 0}}, {}};
    // KEY_ESC to KEY_SLASH: what udev counts as a full keyboard.
    for (int key = KEY_ESC; key <= KEY_SLASH; ++key) shape.codes.emplace_back(EV_KEY, key);
    return shape;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: identity_trial_devices NODES_FILE < COMMANDS\n";
        return 2;
    }
    UinputDevice keyboard(repeatingKeyboardWithWheel());
    {
        std::ofstream nodes(argv[1]);
        nodes << "keyboard " << keyboard.node() << "\nready\n";
    }
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "hold") {
            keyboard.send({{EV_KEY, KEY_A, 1}});
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            keyboard.send({{EV_KEY, KEY_A, 0}});
        } else {
            std::cerr << "identity_trial_devices: unknown command \"" << command << "\"\n";
        }
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "identity_trial_devices: " << error.what() << '\n';
    return 1;
}
