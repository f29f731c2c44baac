// Hold-and-scroll on a real kernel with a touchpad and no mouse: run inside the kernel-test guest
// as root, next to `coastwheel`, `evtest` and the recording named below. A virtual touchpad is
// made from a real Synaptics clickpad's recording; it plays the recording (two fingers land and
// rest), rests on with a unit of jitter, slides 4 mm, rests and lifts. `coastwheel --headless`
// must post hold ticks on "Coastwheel scroll" (read here and by evtest), and on SIGTERM the device
// must go. Prints one line per check and "N passed, N failed".
//   touchpad_hold_kernel_test RECORDING.evemu

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_support.hpp"
#include "platform/linux/input/evemu_recording.hpp"

namespace {

using namespace std::chrono_literals;
// The kernel tests' own helpers.
using namespace coastwheel::kernel_test;
using coastwheel::linux_platform::DeviceDescription;
using coastwheel::linux_platform::RecordedEvent;
using Clock = std::chrono::steady_clock;

/// A uinput device with everything the description declares, its axes' ranges included.
class RecordedTouchpad {
public:
    explicit RecordedTouchpad(const DeviceDescription& description)
        : fd_(::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (!fd_) throw std::runtime_error(std::string("/dev/uinput: ") + std::strerror(errno));
        for (int type : {EV_KEY, EV_ABS}) {
            ioctl(fd_.get(), UI_SET_EVBIT, type);
            for (int code = 0; code < KEY_CNT; ++code) {
                if (!description.hasEvent(type, code)) continue;
                if (type == EV_KEY) {
                    ioctl(fd_.get(), UI_SET_KEYBIT, code);
                    continue;
                }
                ioctl(fd_.get(), UI_SET_ABSBIT, code);
                const auto axis = description.absoluteAxis(code);
                uinput_abs_setup setup{};
                setup.code = static_cast<std::uint16_t>(code);
                setup.absinfo.minimum = axis->minimum;
                setup.absinfo.maximum = axis->maximum;
                setup.absinfo.resolution = axis->resolution;
                ioctl(fd_.get(), UI_ABS_SETUP, &setup);
            }
        }
        for (int prop = 0; prop < INPUT_PROP_CNT; ++prop) {
            if (description.hasProperty(prop)) ioctl(fd_.get(), UI_SET_PROPBIT, prop);
        }
        uinput_setup setup{};
        setup.id = {static_cast<std::uint16_t>(description.bus), static_cast<std::uint16_t>(description.vendor),
                    static_cast<std::uint16_t>(description.product), 1};
        std::snprintf(setup.name, sizeof setup.name, "%s", description.name.c_str());
        if (ioctl(fd_.get(), UI_DEV_SETUP, &setup) < 0 || ioctl(fd_.get(), UI_DEV_CREATE) < 0)
            throw std::runtime_error("UI_DEV_CREATE: " + std::string(std::strerror(errno)));
    }
    ~RecordedTouchpad() {
        if (fd_) ioctl(fd_.get(), UI_DEV_DESTROY);
    }
    void emit(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        [[maybe_unused]] auto written = ::write(fd_.get(), &event, sizeof event);
    }
    void frame(std::initializer_list<RecordedEvent> events) {
        for (const RecordedEvent& event : events) emit(event.type, event.code, event.value);
        emit(EV_SYN, SYN_REPORT, 0);
    }

private:
    Fd fd_;
};

/// The recording's events at their own pace; gives the fingers' last positions per slot.
std::vector<std::pair<int, int>> playRecording(RecordedTouchpad& pad, const std::vector<RecordedEvent>& events) {
    std::vector<std::pair<int, int>> positions(2, {0, 0});
    int slot = 0;
    const auto start = Clock::now();
    const std::int64_t first = events.empty() ? 0 : events.front().timeMicroseconds;
    for (const RecordedEvent& event : events) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(event.timeMicroseconds - first));
        pad.emit(event.type, event.code, event.value);
        if (event.type != EV_ABS) continue;
        if (event.code == ABS_MT_SLOT) slot = event.value;
        if (slot < 0 || slot > 1) continue;
        if (event.code == ABS_MT_POSITION_X) positions[static_cast<std::size_t>(slot)].first = event.value;
        if (event.code == ABS_MT_POSITION_Y) positions[static_cast<std::size_t>(slot)].second = event.value;
    }
    return positions;
}

/// Both fingers `dy` units from `positions`, with a unit of jitter on x when `jitter`.
void restingFrame(RecordedTouchpad& pad, const std::vector<std::pair<int, int>>& positions, int dy, bool jitter) {
    const int dx = jitter ? 1 : 0;
    pad.frame({{0, EV_ABS, ABS_MT_SLOT, 0},
               {0, EV_ABS, ABS_MT_POSITION_X, positions[0].first + dx},
               {0, EV_ABS, ABS_MT_POSITION_Y, positions[0].second + dy},
               {0, EV_ABS, ABS_MT_PRESSURE, 60 + dx},
               {0, EV_ABS, ABS_MT_SLOT, 1},
               {0, EV_ABS, ABS_MT_POSITION_X, positions[1].first + dx},
               {0, EV_ABS, ABS_MT_POSITION_Y, positions[1].second + dy},
               {0, EV_ABS, ABS_X, positions[0].first + dx},
               {0, EV_ABS, ABS_Y, positions[0].second + dy},
               {0, EV_ABS, ABS_PRESSURE, 62 + dx}});
}

struct WheelFrame {
    double atMs;
    int hiRes;
};

/// REL_WHEEL_HI_RES sums of the frames read from the node until `stop`, each with its time from `start`.
void readWheel(int fd, Clock::time_point start, const std::atomic<bool>& stop, std::vector<WheelFrame>& out) {
    int pending = 0;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
        input_event event{};
        while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
            if (event.type == EV_REL && event.code == REL_WHEEL_HI_RES) pending += event.value;
            if (event.type == EV_SYN && event.code == SYN_REPORT && pending != 0) {
                out.push_back({std::chrono::duration<double, std::milli>(Clock::now() - start).count(), pending});
                pending = 0;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::cerr << "usage: touchpad_hold_kernel_test RECORDING.evemu\n";
        return 2;
    }
    Checks checks;
    const std::string outDir = std::getenv("E2E_OUT") != nullptr ? std::getenv("E2E_OUT") : "/tmp";
    const std::string log = outDir + "/touchpad-hold.stderr";
    const std::string evtestLog = outDir + "/touchpad-hold-evtest.txt";
    const auto recording = coastwheel::linux_platform::loadEvemuRecording(argv[1]);

    RecordedTouchpad pad(recording.device);
    const pid_t coastwheel =
        spawnLogged("./coastwheel",
                    {"./coastwheel", "--headless", "--set", "HoldAndScrollEnabled=true", "--set", "HoldAndScrollDelay=3",
                     "--set", "useinertialscrolling=false"},
                    log);
    const std::string scrollNode = nodeOfDeviceNamed("Coastwheel scroll", 10s);
    checks.check("\"Coastwheel scroll\" appears for the touchpad", !scrollNode.empty(), "stderr: " + fileText(log));
    if (scrollNode.empty()) {
        kill(coastwheel, SIGKILL);
        return checks.finish();
    }
    // For the record: what sysfs shows as its phys (device selection knows it by it and by its name).
    const std::string sysfsDir = "/sys/class/input/" + scrollNode.substr(scrollNode.rfind('/') + 1) + "/device";
    std::cout << "\"Coastwheel scroll\" is " << scrollNode << ", phys \"" << fileText(sysfsDir + "/phys").substr(0, 80)
              << "\"\n";
    checks.check("no mouse, so no mirror", coastwheel::kernel_test::nodeOfMirrorOfNow(recording.device.name).empty());
    Fd scroll(::open(scrollNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    checks.check("it is a wheel with hi-res axes",
                 advertises(scroll.get(), EV_REL, REL_WHEEL_HI_RES) && advertises(scroll.get(), EV_REL, REL_HWHEEL_HI_RES) &&
                     advertises(scroll.get(), EV_REL, REL_WHEEL));
    // evtest as a user would run it; killed at the end, what it printed stays in its file.
    const pid_t evtest = spawnLogged("/usr/bin/evtest", {"/usr/bin/evtest", scrollNode}, evtestLog, true);
    std::this_thread::sleep_for(1s);  // the touchpad taken, evtest listening

    const auto start = Clock::now();
    std::atomic<bool> stopReading{false};
    std::vector<WheelFrame> wheel;
    std::thread reader([&] { readWheel(scroll.get(), start, stopReading, wheel); });

    // Two fingers land and rest, as recorded (0.27 s), then rest on to 0.6 s with jitter.
    const auto positions = playRecording(pad, recording.events);
    auto at = [&](double ms) { std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(ms * 1000))); };
    int frame = 0;
    double t = 300.0;
    for (; t < 600.0; t += 10.0, ++frame) {
        at(t);
        restingFrame(pad, positions, 0, frame % 2 == 1);
    }
    const double slideStart = t;
    // 4 mm towards the user over 0.2 s: the recording has no resolution, so 4000 units are 70 mm.
    const int slideUnits = static_cast<int>(4.0 * 4000.0 / 70.0);
    for (int step = 1; step <= 20; ++step, t += 10.0, ++frame) {
        at(t);
        restingFrame(pad, positions, slideUnits * step / 20, frame % 2 == 1);
    }
    for (; t < slideStart + 1200.0; t += 10.0, ++frame) {
        at(t);
        restingFrame(pad, positions, slideUnits, frame % 2 == 1);
    }
    const double liftAt = t;
    at(liftAt);
    pad.frame({{0, EV_ABS, ABS_MT_SLOT, 0},
               {0, EV_ABS, ABS_MT_TRACKING_ID, -1},
               {0, EV_ABS, ABS_MT_SLOT, 1},
               {0, EV_ABS, ABS_MT_TRACKING_ID, -1},
               {0, EV_KEY, BTN_TOUCH, 0},
               {0, EV_KEY, BTN_TOOL_DOUBLETAP, 0},
               {0, EV_ABS, ABS_PRESSURE, 0}});
    at(liftAt + 800.0);
    stopReading = true;
    reader.join();

    std::ostringstream seen;
    int beforeSlide = 0, afterLift = 0, upwards = 0;
    for (const WheelFrame& w : wheel) {
        seen << w.atMs << "ms:" << w.hiRes << ' ';
        if (w.atMs < slideStart) ++beforeSlide;
        // The last tick may be on its way while the lift is read.
        if (w.atMs > liftAt + 100.0) ++afterLift;
        if (w.hiRes > 0) ++upwards;
    }
    checks.check("hold ticks reach \"Coastwheel scroll\" while the fingers rest after the slide", wheel.size() >= 10,
                 seen.str() + " stderr: " + fileText(log));
    checks.check("all of them down, as the fingers moved", upwards == 0, seen.str());
    checks.check("none while the fingers rested where they landed", beforeSlide == 0, seen.str());
    checks.check("none after the lift", afterLift == 0, seen.str());

    kill(evtest, SIGKILL);
    waitForExit(evtest, 2s);
    const std::string evtestText = fileText(evtestLog);
    checks.check("evtest shows the ticks on REL_WHEEL_HI_RES",
                 evtestText.find("(REL_WHEEL_HI_RES), value -") != std::string::npos, evtestText.substr(0, 2000));

    kill(coastwheel, SIGTERM);
    const auto status = waitForExit(coastwheel, 5s);
    checks.check("SIGTERM ends coastwheel with status 0", status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    checks.check("and \"Coastwheel scroll\" is gone", deviceGoneWithin("Coastwheel scroll", 2s));
    if (!status) kill(coastwheel, SIGKILL);
    std::cout << "coastwheel said:\n" << fileText(log);
    return checks.finish();
} catch (const std::exception& error) {
    std::cerr << "touchpad_hold_kernel_test: " << error.what() << '\n';
    return 1;
}
