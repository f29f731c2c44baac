// The pointers of the udev rule trial (udev_rule_trial.sh), made through /dev/uinput: a wheel
// mouse with the 26 letter keys but without what makes udev call it a keyboard, and one with two
// side keys sent as KEY_BACK and KEY_FORWARD. Writes "letters NODE", "sidekeys NODE", then
// "ready" to the file named on the command line; end of stdin removes them.

#include <fstream>
#include <iostream>
#include <string>

#include "uinput_device.hpp"

namespace {

// The kernel tests' own helpers.
using namespace coastwheel::kernel_test;

UinputDevice::Shape wheelMouse(const char* name) {
    return {name, {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_REL, REL_X}, {EV_REL, REL_Y}, {EV_REL, REL_WHEEL}}, {}};
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: keyed_pointers NODES_FILE < anything\n";
        return 2;
    }
    UinputDevice::Shape letters = wheelMouse("Trial Mouse With Letter Keys");
    for (int key : {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D,
                    KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M})
        letters.codes.emplace_back(EV_KEY, key);
    UinputDevice::Shape sideKeys = wheelMouse("Trial Mouse With Side Keys");
    sideKeys.codes.emplace_back(EV_KEY, KEY_BACK);
    sideKeys.codes.emplace_back(EV_KEY, KEY_FORWARD);
    UinputDevice lettersMouse(letters);
    UinputDevice sideKeysMouse(sideKeys);
    {
        std::ofstream nodes(argv[1]);
        nodes << "letters " << lettersMouse.node() << "\nsidekeys " << sideKeysMouse.node() << "\nready\n";
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "keyed_pointers: " << error.what() << '\n';
    return 1;
}
