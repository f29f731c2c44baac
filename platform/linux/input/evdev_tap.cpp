#include "platform/linux/input/evdev_tap.hpp"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/setting_keys.hpp"
#include "platform/linux/input/button_press.hpp"
#include "platform/linux/input/device_access_advice.hpp"
#include "platform/linux/loop/epoll_run_loop.hpp"
#include "platform/linux/input/event_location.hpp"
#include "platform/linux/input/desktop_touchpad_direction.hpp"
#include "platform/linux/input/observed_scroll.hpp"
#include "platform/linux/input/scroll_device.hpp"
#include "platform/linux/input/sysfs_device.hpp"
#include "platform/linux/input/touchpad_frames.hpp"
#include "platform/linux/input/uinput_mirror.hpp"
#include "platform/linux/input/wheel_acceleration.hpp"
#include "platform/linux/input/wheel_frames.hpp"
#include "platform/linux/input/wheel_pipeline.hpp"
#include "platform/linux/input/wheel_settings.hpp"

namespace coastwheel::linux_platform {

namespace {

/// More events than this in one wake-up are left for the next, so timers are not starved.
constexpr int kEventsPerWake = 512;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(-1); }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct EvdevFree {
    void operator()(libevdev* device) const { libevdev_free(device); }
};
using EvdevHandle = std::unique_ptr<libevdev, EvdevFree>;

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <class T>
using UdevHandle = std::unique_ptr<T, UdevUnref>;

/// An EVIOCGRAB held on a device; released when the guard goes.
class Grab {
public:
    Grab() = default;
    explicit Grab(libevdev* device) : device_(device) {}
    Grab(Grab&& other) noexcept : device_(other.device_) { other.device_ = nullptr; }
    Grab& operator=(Grab&& other) noexcept {
        if (this != &other) {
            release();
            device_ = other.device_;
            other.device_ = nullptr;
        }
        return *this;
    }
    ~Grab() { release(); }
    void release() {
        if (device_ != nullptr) libevdev_grab(device_, LIBEVDEV_UNGRAB);
        device_ = nullptr;
    }

private:
    libevdev* device_ = nullptr;
};

std::string text(const char* value) { return value != nullptr ? value : ""; }

DeviceDescription describe(const libevdev* device) {
    DeviceDescription description;
    description.name = text(libevdev_get_name(device));
    description.bus = static_cast<unsigned>(libevdev_get_id_bustype(device));
    description.vendor = static_cast<unsigned>(libevdev_get_id_vendor(device));
    description.product = static_cast<unsigned>(libevdev_get_id_product(device));
    description.version = static_cast<unsigned>(libevdev_get_id_version(device));
    for (unsigned type = 0; type < EV_CNT; ++type) {
        if (libevdev_has_event_type(device, type) == 0) continue;
        const int last = libevdev_event_type_get_max(type);
        for (int code = 0; code <= last; ++code) {
            if (libevdev_has_event_code(device, type, static_cast<unsigned>(code)) != 0) {
                description.enableEvent(static_cast<int>(type), code);
            }
        }
    }
    for (unsigned prop = 0; prop < INPUT_PROP_CNT; ++prop) {
        if (libevdev_has_property(device, prop) != 0) description.enableProperty(static_cast<int>(prop));
    }
    for (unsigned code = 0; code < ABS_CNT; ++code) {
        const input_absinfo* axis = libevdev_get_abs_info(device, code);
        if (axis != nullptr) description.setAbsoluteAxis(static_cast<int>(code), {axis->minimum, axis->maximum, axis->resolution});
    }
    return description;
}

bool isSynReport(const RecordedEvent& event) { return event.type == EV_SYN && event.code == SYN_REPORT; }
bool isSynReport(const InputRecord& record) { return record.type == EV_SYN && record.code == SYN_REPORT; }

std::vector<RecordedEvent> recorded(std::span<const InputRecord> records) {
    std::vector<RecordedEvent> events;
    events.reserve(records.size());
    for (const InputRecord& record : records) events.push_back(toRecordedEvent(record));
    return events;
}

}  // namespace

// --- the session: the devices followed on the tap thread's loop --------------------------------

class EvdevTap::Session final : public platform::RunLoopSource {
public:
    Session(EvdevTap& tap, EpollRunLoop& loop) : tap_(tap), loop_(loop) { start(); }
    /// Runs when the loop itself goes, so nothing is unwatched; the guards give back what is left.
    ~Session() override { loopGone_ = true; releaseAll(); }

    /// Gives back every device and stops following udev.
    void releaseAll();
    /// Applies the user's device choices as the store holds them now: gives back each taken
    /// device that is switched off, and takes each present one that is switched on again.
    void reconsider();
    void post(platform::TapProxy proxy, const platform::ScrollDeltas& deltas);

private:
    struct Device;
    /// What a device's pipeline asks: the handler, with the device's proxy and the location of
    /// the frame in hand.
    struct Answers final : WheelAnswers {
        Answers(Session& owner, Device& of) : session(owner), device(of) {}
        std::optional<ScrollDeltas> ask(ScrollDeltas deltas) override { return session.ask(device, deltas); }
        Session& session;
        Device& device;
        platform::Point location{};
    };
    struct Device {
        explicit Device(Session& session) : answers(session, *this) {}
        std::string syspath;
        std::string node;
        /// deviceChoiceKey() of its description.
        std::string choiceKey;
        DeviceHandling handling = DeviceHandling::leaveAlone;
        platform::TapProxy proxy{};
        // Destroyed bottom-up: the grab is released, then the mirror goes, then the fd.
        UniqueFd fd;
        EvdevHandle evdev;
        std::unique_ptr<UinputMirror> mirror;
        Grab grab;
        std::optional<EpollRunLoop::WatchId> watch;
        WheelCapabilities wheels;
        MotionIntegrator motion;
        Answers answers;
        WheelPipeline pipeline{FrameLayout::otherRecordsFirst, answers};
        /// Gives what the pipeline holds once it has waited its longest.
        platform::TimerRef holdTimer;
        std::optional<TouchpadFrames> touchpad;
        std::vector<InputRecord> pending;
        /// A mirror write failed: the device is given back once the frame in hand is done.
        bool mirrorFailed = false;
    };

    void start();
    /// Considers every input device present, as at the start.
    void considerPresent();
    /// The selection rules with the devices the store says are switched off now.
    DeviceSelectionRules rulesNow() const;
    void serveMonitor();
    void consider(udev_device* device);
    void take(udev_device* device, const std::string& node, DeviceHandling planned, bool pointerByUdev);
    bool makeMirror(Device& device, const DeviceDescription& description);
    /// Whether the input device in this sysfs folder is the mirror of a device taken here.
    bool madeHere(const std::string& inputPath) const;
    void forget(const std::string& syspath);
    void close(Device& device);
    void serveDevice(std::uint64_t proxyId);
    void resync(Device& device);
    void handleFrame(Device& device, std::span<const InputRecord> frame);
    void handleWheelFrame(Device& device, std::span<const InputRecord> frame);
    void handleTouchFrame(Device& device, const std::vector<RecordedEvent>& frame);
    /// Makes "Coastwheel scroll" when the first touchpad is taken; said once if it cannot be.
    void makeScrollDevice();
    /// Removes it once no touchpad is left.
    void dropScrollDeviceWithoutTouchpads();
    void postThroughScrollDevice(const platform::ScrollDeltas& deltas);
    void write(Device& device, const std::vector<RecordedEvent>& events);
    void write(Device& device, std::span<const InputRecord> records);
    /// Writes each record to the device's mirror; a failed write gives the device back, said once.
    template <class Record>
    void writeEach(Device& device, std::span<const Record> records);
    /// Writes what the pipeline made of a call, and starts or stops the device's hold timer as it asks.
    void writeOut(Device& device, HoldTimer request);
    /// The handler's answer to one scroll of the device's: what applications receive of it, or
    /// nullopt when it dropped it.
    std::optional<ScrollDeltas> ask(Device& device, ScrollDeltas deltas);
    void onHoldElapsed(std::uint64_t proxyId);
    float pixelsPerDetentNow() const;
    WheelSettings wheelSettingsNow() const;
    void reportOnce(bool& reported, const std::string& message);
    Device* find(std::uint64_t proxyId);
    void giveBack(std::uint64_t proxyId);
    void giveBackFailedMirrors();

    EvdevTap& tap_;
    EpollRunLoop& loop_;
    UdevHandle<udev> udev_;
    UdevHandle<udev_monitor> monitor_;
    std::optional<EpollRunLoop::WatchId> monitorWatch_;
    std::map<std::uint64_t, std::unique_ptr<Device>> devices_;
    /// Devices given back after a timeout (reduced builds): left alone until unplugged.
    std::set<std::string> givenBack_;
    /// Devices present that the user switched off: sysfs path and choice key. Each is said once.
    std::map<std::string, std::string> switchedOff_;
    std::uint64_t nextProxy_ = 1;
    EventLocation location_{tap_.options_.pointerPosition};
    /// The wheel settings every frame reads, worked out again only after a write to the domain.
    mutable CachedWheelSettings wheelSettings_{tap_.defaults_.values()};
    bool released_ = false;
    bool loopGone_ = false;
    bool uinputReported_ = false;
    bool nodeReported_ = false;
    bool grabReported_ = false;
    bool writeReported_ = false;
    /// While a device's events are served, devices are not erased under the code serving them.
    bool serving_ = false;
    /// While the handler answers a scroll observed from a touchpad, what it posts is dropped.
    bool observing_ = false;
    ScrollDevice scrollDevice_;
    bool scrollDeviceReported_ = false;
    /// Made when hold mode first observes motion.
    std::optional<DesktopTouchpadDirection> direction_;
    /// What a pipeline call made, written to the device's mirror once the call is done. Its room
    /// is kept from frame to frame.
    RecordBatch out_;
    /// A post made outside the handler's answer (a timer's), which may come while another device's frame is in hand.
    RecordBatch posted_;
};

void EvdevTap::Session::reportOnce(bool& reported, const std::string& message) {
    if (reported) return;
    reported = true;
    tap_.diagnostics_.report(message);
}

void EvdevTap::Session::start() {
    udev_.reset(udev_new());
    if (!udev_) {
        tap_.diagnostics_.report("libudev could not be started, so no input device is followed and scrolling passes unchanged.");
        return;
    }
    // Without a udev daemon (a bare system, a container) only the kernel announces devices.
    const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), source));
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "input", nullptr) >= 0 &&
        udev_monitor_enable_receiving(monitor_.get()) >= 0) {
        // Watched before enumerating, so a device plugged in meanwhile is not missed.
        monitorWatch_ = loop_.watchReadable(udev_monitor_get_fd(monitor_.get()), [this] { serveMonitor(); });
    } else {
        monitor_.reset();
        tap_.diagnostics_.report("The udev monitor could not be opened, so input devices plugged in later are not taken.");
    }

    considerPresent();
    if (tap_.options_.startedFollowing) tap_.options_.startedFollowing();
}

void EvdevTap::Session::considerPresent() {
    if (!udev_) return;
    UdevHandle<udev_enumerate> enumerate(udev_enumerate_new(udev_.get()));
    if (!enumerate) return;
    udev_enumerate_add_match_subsystem(enumerate.get(), "input");
    udev_enumerate_scan_devices(enumerate.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevHandle<udev_device> device(udev_device_new_from_syspath(udev_.get(), udev_list_entry_get_name(entry)));
        if (device) consider(device.get());
        if (released_) return;
    }
}

DeviceSelectionRules EvdevTap::Session::rulesNow() const {
    DeviceSelectionRules rules = tap_.options_.selection;
    rules.excludedDevices = tap_.defaults_.readStringList(keys::excludedDevices);
    return rules;
}

void EvdevTap::Session::reconsider() {
    if (released_) return;
    const DeviceSelectionRules rules = rulesNow();
    std::vector<std::uint64_t> off;
    for (const auto& [id, device] : devices_) {
        if (std::find(rules.excludedDevices.begin(), rules.excludedDevices.end(), device->choiceKey) !=
            rules.excludedDevices.end())
            off.push_back(id);
    }
    for (const std::uint64_t id : off) {
        Device& device = *devices_.at(id);
        const std::string syspath = device.syspath;
        const std::string node = device.node.substr(device.node.rfind('/') + 1);
        const std::string name = device.choiceKey.substr(device.choiceKey.find(' ') + 1);
        const std::string key = device.choiceKey;
        // Ungrabbed and its mirror gone before anyone hears of it.
        close(device);
        devices_.erase(id);
        switchedOff_.emplace(syspath, key);
        if (tap_.options_.deviceLeftAlone) tap_.options_.deviceLeftAlone({node, name, ""});
    }
    if (!off.empty()) dropScrollDeviceWithoutTouchpads();
    // Those switched on again are no longer known as off; considered afresh, they are taken.
    std::erase_if(switchedOff_, [&rules](const auto& entry) {
        return std::find(rules.excludedDevices.begin(), rules.excludedDevices.end(), entry.second) ==
               rules.excludedDevices.end();
    });
    considerPresent();
}

void EvdevTap::Session::serveMonitor() {
    if (!monitor_) return;
    while (UdevHandle<udev_device> device{udev_monitor_receive_device(monitor_.get())}) {
        const std::string action = text(udev_device_get_action(device.get()));
        if (action == "add") consider(device.get());
        if (action == "remove") forget(text(udev_device_get_syspath(device.get())));
        if (released_) return;
    }
}

void EvdevTap::Session::consider(udev_device* device) {
    if (released_) return;
    const std::string sysname = text(udev_device_get_sysname(device));
    const std::string node = text(udev_device_get_devnode(device));
    const std::string syspath = text(udev_device_get_syspath(device));
    if (!sysname.starts_with("event") || node.empty()) return;
    if (givenBack_.contains(syspath)) return;
    for (const auto& [id, taken] : devices_) {
        if (taken->syspath == syspath) return;
    }
    udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
    if (parent == nullptr) return;
    const std::string inputPath = text(udev_device_get_syspath(parent));
    // Our own mirrors are never opened: those made here by their sysfs folder, any other by phys.
    if (madeHere(inputPath)) return;
    const std::string phys = text(udev_device_get_sysattr_value(parent, "phys"));
    // Decided from sysfs, before anything is opened: a device left alone (a keyboard) never is.
    const DeviceDescription description = describeFromSysfs(inputPath);
    const DeviceSelectionRules rules = rulesNow();
    const DeviceHandling planned = selectDevice(description, phys, rules);
    if (planned == DeviceHandling::leaveAlone) {
        if (switchedOff(description, rules) && handlingWhenSwitchedOn(description, phys, rules) != DeviceHandling::leaveAlone &&
            switchedOff_.emplace(syspath, deviceChoiceKey(description)).second && tap_.options_.deviceLeftAlone)
            tap_.options_.deviceLeftAlone({sysname, description.name, ""});
        return;
    }
    const bool pointerByUdev = text(udev_device_get_property_value(device, "ID_INPUT_MOUSE")) == "1" ||
                               text(udev_device_get_property_value(device, "ID_INPUT_TOUCHPAD")) == "1";
    take(device, node, planned, pointerByUdev);
}

void EvdevTap::Session::take(udev_device* udevDevice, const std::string& node, DeviceHandling planned, bool pointerByUdev) {
    auto device = std::make_unique<Device>(*this);
    device->syspath = text(udev_device_get_syspath(udevDevice));
    device->node = node;
    device->fd = UniqueFd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (device->fd.get() < 0) {
        const int error = errno;
        // Keyboards are closed to us by design; only a pointer we cannot read is worth a word.
        if ((error == EACCES || error == EPERM) && pointerByUdev) {
            reportOnce(nodeReported_, node + " cannot be opened for reading (permission denied), so the pointer device "
                                             "behind it is not taken and its scrolling passes unchanged. " +
                                          accessFix(installedUdevRule()) + ".");
        }
        return;
    }
    libevdev* opened = nullptr;
    if (libevdev_new_from_fd(device->fd.get(), &opened) < 0) return;
    device->evdev.reset(opened);

    const DeviceDescription description = describe(opened);
    device->choiceKey = deviceChoiceKey(description);
    // What the node says agrees with sysfs unless the device changed in between; then it is left.
    device->handling = selectDevice(description, text(libevdev_get_phys(opened)), rulesNow());
    if (device->handling != planned) return;
    switch (device->handling) {
    case DeviceHandling::leaveAlone:
        return;
    case DeviceHandling::readWithoutGrab:
        device->touchpad.emplace(description);
        break;
    case DeviceHandling::grab:
        if (!makeMirror(*device, description)) return;
        // Only now, with the mirror ready to emit, is the device taken from the desktop.
        if (libevdev_grab(opened, LIBEVDEV_GRAB) < 0) {
            reportOnce(grabReported_, node + " (" + description.name +
                                          ") is held by another program, so Coastwheel leaves it alone.");
            return;
        }
        device->grab = Grab(opened);
        device->wheels = WheelCapabilities::of(description);
        break;
    }
    device->proxy = platform::TapProxy{nextProxy_++};
    const std::uint64_t id = device->proxy.id;
    try {
        device->watch = loop_.watchReadable(device->fd.get(), [this, id] { serveDevice(id); });
    } catch (const std::system_error& error) {
        tap_.diagnostics_.report(node + " cannot be watched (" + error.what() + "), so it is left alone.");
        return;
    }
    const bool touchpad = device->handling == DeviceHandling::readWithoutGrab;
    if (tap_.options_.deviceTaken) {
        const auto base = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        const char* mirrorNode = device->mirror ? libevdev_uinput_get_devnode(device->mirror->handle()) : nullptr;
        tap_.options_.deviceTaken({base(node), description.name, mirrorNode != nullptr ? base(mirrorNode) : ""});
    }
    if (tap_.options_.observer) tap_.options_.observer->taken(id, node.substr(node.rfind('/') + 1), description);
    devices_.emplace(id, std::move(device));
    if (touchpad) makeScrollDevice();
}

bool EvdevTap::Session::makeMirror(Device& device, const DeviceDescription& description) {
    int error = 0;
    device.mirror = UinputMirror::create(device.evdev.get(), error);
    if (device.mirror) return true;
    if (error == -EACCES || error == -EPERM) {
        reportOnce(uinputReported_, "/dev/uinput cannot be opened for writing (permission denied), so no wheel "
                                    "device can be mirrored and scrolling passes unchanged. " +
                                        accessFix(installedUdevRule()) + ".");
    } else if (error == -ENOENT || error == -ENODEV) {
        reportOnce(uinputReported_, "/dev/uinput does not exist, so no wheel device can be mirrored and scrolling "
                                    "passes unchanged. " + uinputModuleFix() + ".");
    } else {
        reportOnce(uinputReported_, "A mirror for " + device.node + " (" + description.name +
                                        ") could not be made in /dev/uinput (" + std::strerror(-error) +
                                        "), so its scrolling passes unchanged.");
    }
    return false;
}

bool EvdevTap::Session::madeHere(const std::string& inputPath) const {
    if (inputPath.empty()) return false;
    for (const auto& [id, device] : devices_) {
        if (device->mirror && device->mirror->syspath() == inputPath) return true;
    }
    return false;
}

void EvdevTap::Session::forget(const std::string& syspath) {
    givenBack_.erase(syspath);
    switchedOff_.erase(syspath);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second->syspath != syspath) continue;
        close(*it->second);
        devices_.erase(it);
        dropScrollDeviceWithoutTouchpads();
        return;
    }
}

void EvdevTap::Session::close(Device& device) {
    if (device.holdTimer && !loopGone_) device.holdTimer->invalidate();
    device.holdTimer.reset();
    if (tap_.options_.observer && device.proxy) tap_.options_.observer->released(device.proxy.id);
    if (device.watch && !loopGone_) loop_.unwatch(*device.watch);
    device.watch.reset();
    device.grab.release();
    device.mirror.reset();
    device.evdev.reset();
    device.fd.reset(-1);
}

void EvdevTap::Session::releaseAll() {
    if (released_) return;
    released_ = true;
    for (auto& [id, device] : devices_) close(*device);
    devices_.clear();
    scrollDevice_.destroy();
    if (monitorWatch_ && !loopGone_) loop_.unwatch(*monitorWatch_);
    monitorWatch_.reset();
    monitor_.reset();
    udev_.reset();
}

EvdevTap::Session::Device* EvdevTap::Session::find(std::uint64_t proxyId) {
    const auto it = devices_.find(proxyId);
    return it != devices_.end() ? it->second.get() : nullptr;
}

void EvdevTap::Session::giveBack(std::uint64_t proxyId) {
    Device* device = find(proxyId);
    if (device == nullptr) return;
    givenBack_.insert(device->syspath);
    close(*device);
    devices_.erase(proxyId);
}

void EvdevTap::Session::giveBackFailedMirrors() {
    std::vector<std::uint64_t> failed;
    for (const auto& [id, device] : devices_) {
        if (device->mirrorFailed) failed.push_back(id);
    }
    for (const std::uint64_t id : failed) giveBack(id);
}

void EvdevTap::Session::serveDevice(std::uint64_t proxyId) {
    serving_ = true;
    struct ServingEnds {
        Session& session;
        ~ServingEnds() {
            session.serving_ = false;
            if (!session.released_) session.giveBackFailedMirrors();
        }
    } servingEnds{*this};
    for (int served = 0; served < kEventsPerWake; ++served) {
        Device* device = find(proxyId);
        if (device == nullptr || released_) return;
        input_event event{};
        const int status = libevdev_next_event(device->evdev.get(), LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (status == -EAGAIN) return;
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            resync(*device);
            continue;
        }
        if (status < 0) {
            // ENODEV: unplugged before udev said so. Any other read error leaves us nothing to serve either.
            close(*device);
            devices_.erase(proxyId);
            dropScrollDeviceWithoutTouchpads();
            return;
        }
        device->pending.push_back(event);
        if (!isSynReport(event)) continue;
        std::vector<InputRecord> frame;
        frame.swap(device->pending);
        if (tap_.options_.observer) tap_.options_.observer->frame(proxyId, frame);
        handleFrame(*device, frame);
        giveBackFailedMirrors();
    }
}

void EvdevTap::Session::resync(Device& device) {
    device.pending.clear();
    std::vector<RecordedEvent> synced;
    input_event event{};
    int status = 0;
    while ((status = libevdev_next_event(device.evdev.get(), LIBEVDEV_READ_FLAG_SYNC, &event)) ==
           LIBEVDEV_READ_STATUS_SYNC) {
        synced.push_back(toRecordedEvent(event));
    }
    if (status != -EAGAIN && status < 0) {
        const std::uint64_t id = device.proxy.id;
        close(device);
        devices_.erase(id);
        return;
    }
    if (synced.empty() || !isSynReport(synced.back())) synced.push_back({0, EV_SYN, SYN_REPORT, 0});
    if (tap_.options_.observer) {
        // The state the device is in after the gap, as libevdev gives it.
        std::vector<InputRecord> records;
        for (const RecordedEvent& syncedEvent : synced) {
            InputRecord record{};
            // The report added above has no time of its own: it closes the frame at its last event's.
            if (syncedEvent.timeMicroseconds == 0 && !records.empty()) {
                record = records.back();
                record.type = syncedEvent.type;
                record.code = syncedEvent.code;
                record.value = syncedEvent.value;
                records.push_back(record);
                continue;
            }
            record.input_event_sec = static_cast<decltype(record.input_event_sec)>(syncedEvent.timeMicroseconds / 1'000'000);
            record.input_event_usec = static_cast<decltype(record.input_event_usec)>(syncedEvent.timeMicroseconds % 1'000'000);
            record.type = syncedEvent.type;
            record.code = syncedEvent.code;
            record.value = syncedEvent.value;
            records.push_back(record);
        }
        tap_.options_.observer->frame(device.proxy.id, records);
    }

    if (device.handling == DeviceHandling::readWithoutGrab) {
        // The synced state is a gesture when the count changed while events were lost.
        device.touchpad->forgetState();
        handleTouchFrame(device, synced);
        return;
    }
    // What was held is still the user's scrolling; the frames after the gap start a motion afresh.
    device.answers.location = location_.ofWheelFrame(device.motion.position());
    writeOut(device, device.pipeline.restart(wheelSettingsNow(), timeval{}, out_));
    // Applications get the state the device is in now, then the handler hears that we fell behind.
    write(device, withoutScrollCodes(synced));
    const std::uint64_t id = device.proxy.id;
    if (tap_.handler_->onTapStopped(platform::TapStop::fellBehind)) return;
    // A build that does not re-enable its tap gives the device back, untouched, until it is unplugged.
    giveBack(id);
}

void EvdevTap::Session::handleFrame(Device& device, std::span<const InputRecord> frame) {
    // Heard before the frame goes on, so the click reaches applications after the momentum ended.
    if (device.handling != DeviceHandling::leaveAlone && pressesButton(frame)) tap_.handler_->onButtonPress();
    switch (device.handling) {
    case DeviceHandling::grab:
        handleWheelFrame(device, frame);
        return;
    case DeviceHandling::readWithoutGrab:
        handleTouchFrame(device, recorded(frame));
        return;
    case DeviceHandling::leaveAlone:
        return;
    }
}

float EvdevTap::Session::pixelsPerDetentNow() const { return storedPixelsPerDetent(tap_.defaults_.values()); }

WheelSettings EvdevTap::Session::wheelSettingsNow() const { return wheelSettings_.now(); }

std::optional<ScrollDeltas> EvdevTap::Session::ask(Device& device, ScrollDeltas deltas) {
    const platform::Scroll scroll{device.proxy, {deltas.axis1, deltas.axis2, 0.0}, device.answers.location};
    const std::optional<platform::ScrollDeltas> received = tap_.handler_->onScroll(scroll).received(scroll.deltas);
    if (!received) return std::nullopt;
    return ScrollDeltas{received->vertical, received->horizontal};
}

void EvdevTap::Session::writeOut(Device& device, HoldTimer request) {
    write(device, out_.records());
    out_.clear();
    if (request == HoldTimer::stop) {
        if (device.holdTimer) device.holdTimer->invalidate();
        device.holdTimer.reset();
    } else if (request == HoldTimer::start) {
        const std::uint64_t id = device.proxy.id;
        device.holdTimer =
            loop_.scheduledTimer(WheelPipeline::kHoldSeconds, false, [this, id](platform::Timer&) { onHoldElapsed(id); });
    }
}

void EvdevTap::Session::onHoldElapsed(std::uint64_t proxyId) {
    Device* device = find(proxyId);
    if (device == nullptr || released_) return;
    device->holdTimer.reset();
    device->answers.location = location_.ofWheelFrame(device->motion.position());
    device->pipeline.holdTimerFired(wheelSettingsNow(), timeval{}, out_);
    writeOut(*device, HoldTimer::leave);
    giveBackFailedMirrors();
}

void EvdevTap::Session::handleWheelFrame(Device& device, std::span<const InputRecord> frame) {
    // The motion and the wheel units of the frame in one pass; the location after its motion.
    const std::optional<WheelUnits> units = device.motion.updateAndSum(frame, device.wheels);
    device.answers.location = location_.ofWheelFrame(device.motion.position());
    if (!units) {
        // Motion, buttons and the rest reach applications at once; a bare report says nothing.
        if (frame.size() > 1) write(device, frame);
        return;
    }
    if (tap_.handler_->leavesSomeScrollsAlone() && tap_.handler_->leavesScrollAlone(device.answers.location)) {
        writeOut(device, device.pipeline.untouchedFrame(frame, *units, wheelSettingsNow(), out_));
        return;
    }
    writeOut(device, device.pipeline.frame(frame, *units, wheelSettingsNow(), out_));
}

void EvdevTap::Session::handleTouchFrame(Device& device, const std::vector<RecordedEvent>& frame) {
    const TouchFrame touch = device.touchpad->update(frame);
    TouchpadDelivery delivery;
    delivery.toHandler = [this, &device](platform::Event& event) {
        // The touchpad is not ours to change: whatever comes back, it was never held.
        const bool observed = event.type() != platform::EventType::gesture;
        observing_ = observed;
        platform::handOver(*tap_.handler_, device.proxy, event, platform::ScrollSource::touchpad);
        observing_ = false;
    };
    delivery.inHoldMode = tap_.inHoldMode_;
    delivery.direction = [this] {
        if (!direction_) direction_.emplace(text(std::getenv("XDG_CURRENT_DESKTOP")));
        return direction_->now();
    };
    deliverTouchFrame(touch, location_.ofGesture(), delivery);
}

void EvdevTap::Session::write(Device& device, const std::vector<RecordedEvent>& events) {
    writeEach(device, std::span<const RecordedEvent>(events));
}

void EvdevTap::Session::write(Device& device, std::span<const InputRecord> records) { writeEach(device, records); }

template <class Record>
void EvdevTap::Session::writeEach(Device& device, std::span<const Record> records) {
    if (records.empty() || !device.mirror || device.mirrorFailed) return;
    libevdev_uinput* const mirror = device.mirror->handle();
    for (const Record& record : records) {
        const int status = tap_.options_.writeToMirror
                               ? tap_.options_.writeToMirror(mirror, record.type, record.code, record.value)
                               : libevdev_uinput_write_event(mirror, record.type, record.code, record.value);
        if (status >= 0) continue;
        device.mirrorFailed = true;
        reportOnce(writeReported_, "Writing to the mirror of " + device.node + " failed (" + std::strerror(-status) +
                                       "), so Coastwheel gives the device back: it works unchanged until it is "
                                       "plugged in again.");
        return;
    }
}

void EvdevTap::Session::makeScrollDevice() {
    const int status = scrollDevice_.create();
    if (status == 0) return;
    reportOnce(scrollDeviceReported_, "The virtual scroll device \"" + std::string(kScrollDeviceName) +
                                          "\" could not be made in /dev/uinput (" + std::strerror(-status) +
                                          "), so hold-and-scroll cannot scroll without a mouse.");
}

void EvdevTap::Session::dropScrollDeviceWithoutTouchpads() {
    for (const auto& [id, device] : devices_) {
        if (device->handling == DeviceHandling::readWithoutGrab) return;
    }
    scrollDevice_.destroy();
}

void EvdevTap::Session::postThroughScrollDevice(const platform::ScrollDeltas& deltas) {
    const int status =
        scrollDevice_.emit(deltas.vertical, deltas.horizontal, pixelsPerDetentNow(), tap_.options_.writeToMirror);
    if (status == 0) return;
    // Made again with the next touchpad that is plugged in.
    scrollDevice_.destroy();
    reportOnce(writeReported_, "Writing to \"" + std::string(kScrollDeviceName) + "\" failed (" + std::strerror(-status) +
                                   "), so it is removed and hold-and-scroll posts nothing until a touchpad is plugged in again.");
}

void EvdevTap::Session::post(platform::TapProxy proxy, const platform::ScrollDeltas& deltas) {
    // A replacement made for an observed event would scroll a second time: the original was never held.
    if (!proxy || released_ || observing_) return;
    Device* device = find(proxy.id);
    if (device == nullptr) return;
    if (device->handling == DeviceHandling::readWithoutGrab) {
        postThroughScrollDevice(deltas);
        return;
    }
    if (device->handling != DeviceHandling::grab) return;
    // A post is an event of its own: it goes at the pixels per detent stored now. One made
    // while the handler answers follows the frame it answers.
    const bool asked = device->pipeline.asking();
    device->pipeline.post(ScrollDeltas{deltas.vertical, deltas.horizontal}, pixelsPerDetentNow(), timeval{}, posted_);
    if (asked) return;
    write(*device, posted_.records());
    posted_.clear();
    // A timer's post; one made from the handler's answer is settled when its frame is done.
    if (!serving_) giveBackFailedMirrors();
}

// --- the tap ---------------------------------------------------------------------------------

EvdevTap::EvdevTap(platform::SettingsStore& defaults, platform::Diagnostics& diagnostics, EvdevTapOptions options)
    : defaults_(defaults), diagnostics_(diagnostics), options_(std::move(options)) {}

EvdevTap::~EvdevTap() = default;

std::shared_ptr<platform::RunLoopSource> EvdevTap::tap(platform::TapHandler& handler) {
    std::lock_guard lock(mutex_);
    if (handler_ != nullptr || loop_ != nullptr || shutDown_) return nullptr;
    handler_ = &handler;
    EpollRunLoop& loop = currentEpollRunLoop();
    auto session = std::make_shared<Session>(*this, loop);
    session_ = session;
    loop_ = &loop;
    return session;
}

void EvdevTap::post(platform::TapProxy proxy, const platform::ScrollDeltas& deltas, platform::Point) {
    const std::shared_ptr<Session> session = [&] {
        std::lock_guard lock(mutex_);
        return session_.lock();
    }();
    if (session) session->post(proxy, deltas);
}

void EvdevTap::reconsiderDevices() {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Session> session = session_.lock();
    EpollRunLoop* loop = loop_;
    lock.unlock();
    if (!session || loop == nullptr) return;
    loop->post([session] { session->reconsider(); });
}

void EvdevTap::shutdown(std::function<void()> done) {
    std::unique_lock lock(mutex_);
    shutDown_ = true;
    std::shared_ptr<Session> session = session_.lock();
    EpollRunLoop* loop = loop_;
    lock.unlock();
    if (!session || loop == nullptr) {
        if (done) done();
        return;
    }
    loop->post([session, loop, done = std::move(done)] {
        session->releaseAll();
        loop->stop();
        if (done) done();
    });
}

}  // namespace coastwheel::linux_platform
