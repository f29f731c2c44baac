#include "platform/linux/input/evemu_recording.hpp"

#include <evemu.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <system_error>

namespace coastwheel::linux_platform {

bool DeviceDescription::hasEvent(int type, int code) const {
    if (type < 0 || type >= EV_CNT || code < 0 || code >= KEY_CNT) return false;
    return events_[static_cast<std::size_t>(type)].test(static_cast<std::size_t>(code));
}

bool DeviceDescription::hasProperty(int prop) const {
    if (prop < 0 || prop >= INPUT_PROP_CNT) return false;
    return properties_.test(static_cast<std::size_t>(prop));
}

void DeviceDescription::enableEvent(int type, int code) {
    if (type < 0 || type >= EV_CNT || code < 0 || code >= KEY_CNT) return;
    events_[static_cast<std::size_t>(type)].set(static_cast<std::size_t>(code));
}

void DeviceDescription::enableProperty(int prop) {
    if (prop < 0 || prop >= INPUT_PROP_CNT) return;
    properties_.set(static_cast<std::size_t>(prop));
}

std::optional<AbsoluteAxis> DeviceDescription::absoluteAxis(int code) const {
    if (!hasEvent(EV_ABS, code) || code >= ABS_CNT) return std::nullopt;
    return axes_[static_cast<std::size_t>(code)];
}

void DeviceDescription::setAbsoluteAxis(int code, AbsoluteAxis axis) {
    if (code < 0 || code >= ABS_CNT) return;
    enableEvent(EV_ABS, code);
    axes_[static_cast<std::size_t>(code)] = axis;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct EvemuDeleter {
    void operator()(evemu_device* device) const { evemu_delete(device); }
};
using EvemuHandle = std::unique_ptr<evemu_device, EvemuDeleter>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& problem) {
    throw RecordingError(path.string() + ": " + problem);
}

std::string readWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) fail(path, "no such file");
    if (std::filesystem::is_directory(path, error)) fail(path, "is a directory, not a recording");
    // A device node never ends (/dev/zero) or is no recording at all; a pipe may carry one.
    const auto kind = std::filesystem::status(path, error).type();
    if (kind == std::filesystem::file_type::character || kind == std::filesystem::file_type::block)
        fail(path, "is a device node, not a recording");
    const std::string tooLarge = "is larger than " + std::to_string(kMaxRecordingBytes >> 20) +
                                 " MiB, far more than a recording of a session holds; cut it into parts (split -l)";
    if (kind == std::filesystem::file_type::regular && std::filesystem::file_size(path, error) > kMaxRecordingBytes)
        fail(path, tooLarge);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) fail(path, "cannot be opened for reading");
    // Read in pieces up to the bound, whatever the file claims: a pipe or a growing file has no size.
    std::string contents;
    char buffer[1 << 16];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        contents.append(buffer, static_cast<std::size_t>(stream.gcount()));
        if (contents.size() > kMaxRecordingBytes) fail(path, tooLarge);
    }
    if (stream.bad()) fail(path, "could not be read");
    return contents;
}

/// Offsets where each line starts, to turn a stream position into a line number.
class LineIndex {
public:
    explicit LineIndex(std::string_view text) {
        starts_.push_back(0);
        for (std::size_t offset = 0; offset < text.size(); ++offset) {
            if (text[offset] == '\n' && offset + 1 < text.size()) starts_.push_back(offset + 1);
        }
    }

    /// The 1-based number of the line that ends just before `offset`, i.e. the line a reader
    /// has just consumed when it stands at `offset`.
    std::size_t lineEndingAt(std::size_t offset) const {
        if (offset == 0) return 1;
        auto after = std::upper_bound(starts_.begin(), starts_.end(), offset - 1);
        return static_cast<std::size_t>(std::distance(starts_.begin(), after));
    }

private:
    std::vector<std::size_t> starts_;
};

/// libevemu takes the format version (which decides whether A: lines carry a resolution)
/// from the first line only. Recordings that keep their source notes on top have the
/// "# EVEMU x.y" line further down among the leading comments; it is repeated first.
std::string versionLineToRepeat(std::string_view text) {
    std::size_t offset = 0;
    bool firstLine = true;
    while (offset < text.size()) {
        std::size_t end = text.find('\n', offset);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(offset, end - offset);
        if (!line.empty() && !line.starts_with('#')) return {};
        if (line.starts_with("# EVEMU ")) {
            if (firstLine) return {};
            return std::string(line) + "\n";
        }
        firstLine = false;
        offset = end + 1;
    }
    return {};
}

DeviceDescription describe(const evemu_device* device) {
    DeviceDescription description;
    const char* name = evemu_get_name(device);
    description.name = name != nullptr ? name : "";
    description.bus = evemu_get_id_bustype(device);
    description.vendor = evemu_get_id_vendor(device);
    description.product = evemu_get_id_product(device);
    for (int type = 0; type < EV_CNT; ++type) {
        if (evemu_has_bit(device, type) == 0) continue;
        for (int code = 0; code < KEY_CNT; ++code) {
            if (evemu_has_event(device, type, code) != 0) description.enableEvent(type, code);
        }
    }
    for (int code = 0; code < ABS_CNT; ++code) {
        if (evemu_has_event(device, EV_ABS, code) == 0) continue;
        description.setAbsoluteAxis(code, {evemu_get_abs_minimum(device, code), evemu_get_abs_maximum(device, code),
                                           evemu_get_abs_resolution(device, code)});
    }
    for (int prop = 0; prop < INPUT_PROP_CNT; ++prop) {
        if (evemu_has_prop(device, prop) != 0) description.enableProperty(prop);
    }
    return description;
}

}  // namespace

EvemuRecording loadEvemuRecording(const std::filesystem::path& path) {
    std::string text = readWholeFile(path);
    if (text.empty()) fail(path, "is empty, not an evemu recording");

    // libevemu reads from a FILE*; an in-memory one lets the version line be repeated
    // without touching the file, and positions in it map back to the file's lines.
    const std::string prefix = versionLineToRepeat(text);
    std::string buffer = prefix + text;
    const LineIndex lines(text);
    auto lineAt = [&](long position) {
        std::size_t offset = position > 0 ? static_cast<std::size_t>(position) : 0;
        offset = offset > prefix.size() ? offset - prefix.size() : 0;
        return lines.lineEndingAt(offset);
    };

    FileHandle file(fmemopen(buffer.data(), buffer.size(), "r"));
    if (!file) throw std::bad_alloc();
    EvemuHandle device(evemu_new(nullptr));
    if (!device) throw std::bad_alloc();

    if (evemu_read(device.get(), file.get()) <= 0) {
        fail(path, "not an evemu recording: libevemu rejected the device description at line " +
                       std::to_string(lineAt(std::ftell(file.get()))));
    }

    EvemuRecording recording{path, describe(device.get()), {}};
    constexpr std::int64_t maximumSeconds = (std::numeric_limits<std::int64_t>::max() - 999'999) / 1'000'000;
    for (;;) {
        input_event event{};
        const int result = evemu_read_event(file.get(), &event);
        if (result == 0) break;
        if (result < 0) {
            fail(path, "malformed event line " + std::to_string(lineAt(std::ftell(file.get()))));
        }
        const auto seconds = static_cast<std::int64_t>(event.input_event_sec);
        const auto microseconds = static_cast<std::int64_t>(event.input_event_usec);
        if (seconds < 0 || seconds > maximumSeconds || microseconds < 0 || microseconds > 999'999) {
            fail(path, "event time out of range at line " + std::to_string(lineAt(std::ftell(file.get()))));
        }
        recording.events.push_back(RecordedEvent{seconds * 1'000'000 + microseconds, event.type, event.code, event.value});
    }
    return recording;
}

namespace {

constexpr std::array kLetterKeys{KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                 KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                 KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

bool hasWheel(const DeviceDescription& device) {
    return device.hasEvent(EV_REL, REL_WHEEL) || device.hasEvent(EV_REL, REL_HWHEEL) ||
           device.hasEvent(EV_REL, REL_WHEEL_HI_RES) || device.hasEvent(EV_REL, REL_HWHEEL_HI_RES);
}

bool hasLetterKeys(const DeviceDescription& device) {
    return std::any_of(kLetterKeys.begin(), kLetterKeys.end(), [&](int key) { return device.hasEvent(EV_KEY, key); });
}

bool looksLikeTouchpad(const DeviceDescription& device) {
    if (!device.hasEvent(EV_KEY, BTN_TOOL_FINGER)) return false;
    if (!device.hasEvent(EV_ABS, ABS_X) && !device.hasEvent(EV_ABS, ABS_MT_POSITION_X)) return false;
    // A touchscreen or a pen tablet can report finger tools too; neither scrolls like a pad.
    if (device.hasProperty(INPUT_PROP_DIRECT) || device.hasEvent(EV_KEY, BTN_TOOL_PEN)) return false;
    return !hasLetterKeys(device);
}

}  // namespace

DeviceKind classifyDevice(const DeviceDescription& device) {
    if (hasWheel(device)) return DeviceKind::wheelPointer;
    if (looksLikeTouchpad(device)) return DeviceKind::touchpad;
    return DeviceKind::other;
}

}  // namespace coastwheel::linux_platform
