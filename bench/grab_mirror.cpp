// The baseline of bench/kernel_scaling: the least a grabbing tap can do. Grabs every input
// device whose name starts with the prefix given, makes a uinput mirror with the same
// relative axes and keys for each, and copies each read to its mirror as it came, from one
// epoll loop. No frames, no engine, no settings.
//
//   grab_mirror NAME_PREFIX    (runs until killed)
//
// A mirror has its source's name, as Coastwheel's mirrors do, and is told apart by its phys,
// "grab_mirror/" (a device's sysfs phys), which is also how this program skips its own mirrors.

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/write_all.hpp"

namespace {

constexpr char kMirrorPhys[] = "grab_mirror/";

std::string firstLineOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

struct Pair {
    int source = -1;
    int mirror = -1;
};

bool hasBit(const std::vector<unsigned char>& bits, int bit) {
    return static_cast<std::size_t>(bit / 8) < bits.size() && ((bits[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
}

/// A uinput device with the source's relative axes and keys; -1 when it cannot be made.
int mirrorOf(int source, const std::string& name) {
    const int fd = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<unsigned char> rel(REL_CNT / 8 + 1), keys(KEY_CNT / 8 + 1);
    ::ioctl(source, EVIOCGBIT(EV_REL, static_cast<int>(rel.size())), rel.data());
    ::ioctl(source, EVIOCGBIT(EV_KEY, static_cast<int>(keys.size())), keys.data());
    ::ioctl(fd, UI_SET_EVBIT, EV_REL);
    ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
    for (int code = 0; code < REL_CNT; ++code)
        if (hasBit(rel, code)) ::ioctl(fd, UI_SET_RELBIT, code);
    for (int code = 0; code < KEY_CNT; ++code)
        if (hasBit(keys, code)) ::ioctl(fd, UI_SET_KEYBIT, code);
    uinput_setup setup{};
    ::ioctl(source, EVIOCGID, &setup.id);
    std::snprintf(setup.name, sizeof setup.name, "%s", name.c_str());
    if (::ioctl(fd, UI_SET_PHYS, kMirrorPhys) < 0 || ::ioctl(fd, UI_DEV_SETUP, &setup) < 0 ||
        ::ioctl(fd, UI_DEV_CREATE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAME_PREFIX\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Pair> pairs;
    DIR* dir = ::opendir("/sys/class/input");
    if (dir == nullptr || epoll < 0) return 1;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        const std::string device = std::string("/sys/class/input/") + entry->d_name + "/device/";
        const std::string name = firstLineOf(device + "name");
        // A mirror made earlier in this scan has its source's name.
        if (name.rfind(prefix, 0) != 0 || firstLineOf(device + "phys").rfind(kMirrorPhys, 0) == 0) continue;
        const int source = ::open((std::string("/dev/input/") + entry->d_name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (source < 0 || ::ioctl(source, EVIOCGRAB, 1) != 0) {
            std::fprintf(stderr, "grab_mirror: %s: %s\n", entry->d_name, std::strerror(errno));
            return 1;
        }
        const int mirror = mirrorOf(source, name);
        if (mirror < 0) {
            std::fprintf(stderr, "grab_mirror: mirror of %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
        pairs.push_back({source, mirror});
    }
    ::closedir(dir);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        epoll_event watched{};
        watched.events = EPOLLIN;
        watched.data.u64 = i;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, pairs[i].source, &watched);
    }
    std::fprintf(stderr, "grab_mirror: %zu devices\n", pairs.size());
    std::array<epoll_event, 16> ready{};
    std::array<input_event, 64> events{};
    for (;;) {
        const int count = ::epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), -1);
        if (count < 0 && errno != EINTR) return 1;
        for (int i = 0; i < count; ++i) {
            const Pair& pair = pairs[ready[static_cast<std::size_t>(i)].data.u64];
            const ssize_t got = ::read(pair.source, events.data(), sizeof events);
            if (got <= 0) continue;
            if (!coastwheel::bench::writeAll(pair.mirror, events.data(), static_cast<std::size_t>(got))) return 1;
        }
    }
}
