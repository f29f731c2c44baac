// The hardware of the new-user trial (new_user_trial.sh): a wheel mouse, a touchpad and a
// keyboard that has a wheel, made through /dev/uinput. Writes "mouse NODE", "touchpad NODE",
// "keyboard NODE" and then "ready" to the file named on the command line, then reads commands
// from stdin: "wheel" turns the mouse's wheel one detent up; end of input removes the devices.

#include <fstream>
#include <iostream>
#include <string>

#include "uinput_device.hpp"

namespace {

using coastwheel::kernel_test::UinputDevice;

UinputDevice::Shape keyboardWithWheel() {
    UinputDevice::Shape shape{"Trial Keyboard With Wheel", {{EV_REL, REL_WHEEL}}, {}};
    // KEY_ESC to KEY_S and more: what udev counts as a full keyboard.
    for (int key = KEY_ESC; key <= KEY_SLASH; ++key) shape.codes.emplace_back(EV_KEY, key);
    return shape;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: trial_devices NODES_FILE < COMMANDS\n";
        return 2;
    }
    UinputDevice mouse({"Trial Mouse",
                        {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_RIGHT}, {EV_KEY, BTN_MIDDLE}, {EV_REL, REL_X}, {EV_REL, REL_Y},
                         {EV_REL, REL_WHEEL}, {EV_REL, REL_WHEEL_HI_RES}},
                        {}});
    UinputDevice touchpad({"Trial Touchpad",
                           {{EV_KEY, BTN_LEFT}, {EV_KEY, BTN_TOUCH}, {EV_KEY, BTN_TOOL_FINGER},
                            {EV_KEY, BTN_TOOL_DOUBLETAP}, {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_ABS, ABS_MT_SLOT},
                            {EV_ABS, ABS_MT_TRACKING_ID}, {EV_ABS, ABS_MT_POSITION_X}, {EV_ABS, ABS_MT_POSITION_Y}},
                           {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD}});
    UinputDevice keyboard(keyboardWithWheel());
    {
        std::ofstream nodes(argv[1]);
        nodes << "mouse " << mouse.node() << "\ntouchpad " << touchpad.node() << "\nkeyboard " << keyboard.node()
              << "\nready\n";
    }
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "wheel") mouse.send({{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
        else std::cerr << "trial_devices: unknown command \"" << command << "\"\n";
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "trial_devices: " << error.what() << '\n';
    return 1;
}
