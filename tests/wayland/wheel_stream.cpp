// Raw input_event streams for the --filter runs of the compositor tests.
//   wheel_stream flick            writes one flick to stdout: four wheel frames 15 ms apart
//   wheel_stream frames FILE      prints how many frames (SYN_REPORTs) FILE holds
//   wheel_stream hires FILE       prints each frame's vertical hi-res units (0 for none), one a line
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    gettimeofday(&event.time, nullptr);
    event.type = type;
    event.code = code;
    event.value = value;
    return ::write(STDOUT_FILENO, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

int flick() {
    for (int frame = 0; frame < 4; ++frame) {
        if (!write(EV_REL, REL_WHEEL, -1) || !write(EV_REL, REL_WHEEL_HI_RES, -120) || !write(EV_SYN, SYN_REPORT, 0))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return 0;
}

int frames(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "wheel_stream: cannot read " << file << '\n';
        return 1;
    }
    long count = 0;
    input_event event{};
    while (in.read(reinterpret_cast<char*>(&event), sizeof event)) {
        if (event.type == EV_SYN && event.code == SYN_REPORT) ++count;
    }
    std::cout << count << '\n';
    return 0;
}

int hiRes(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "wheel_stream: cannot read " << file << '\n';
        return 1;
    }
    long units = 0;
    input_event event{};
    while (in.read(reinterpret_cast<char*>(&event), sizeof event)) {
        if (event.type == EV_REL && event.code == REL_WHEEL_HI_RES) units += event.value;
        if (event.type != EV_SYN || event.code != SYN_REPORT) continue;
        std::cout << units << '\n';
        units = 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "flick") == 0) return flick();
    if (argc == 3 && std::strcmp(argv[1], "frames") == 0) return frames(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hires") == 0) return hiRes(argv[2]);
    std::cerr << "usage: wheel_stream flick | wheel_stream frames FILE | wheel_stream hires FILE\n";
    return 2;
}
