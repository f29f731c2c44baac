#include "platform/linux/input/evemu_recording.hpp"

#include <evemu.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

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

std::string tooLargeProblem(std::uintmax_t bound) {
    return "is not a regular file and is larger than " + std::to_string(bound >> 20) +
           " MiB, more than is held in memory to read it twice; give the recording as a file, which is "
           "read as it goes";
}

std::string longLineProblem(std::size_t line) {
    return "not an evemu recording: line " + std::to_string(line) + " is longer than " +
           std::to_string(kMaxLineBytes >> 20) + " MiB";
}

/// The file, opened for reading, after the checks that name what is wrong with a path.
FileHandle openRecording(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) fail(path, "no such file");
    if (std::filesystem::is_directory(path, error)) fail(path, "is a directory, not a recording");
    // A device node never ends (/dev/zero) or is no recording at all; a pipe may carry one.
    const auto kind = std::filesystem::status(path, error).type();
    if (kind == std::filesystem::file_type::character || kind == std::filesystem::file_type::block)
        fail(path, "is a device node, not a recording");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) fail(path, "cannot be opened for reading");
    return file;
}

/// The leading comment lines of a recording, as far as versionLineToRepeat needs to see them:
/// up to and including the first line that is neither empty nor a comment.
std::string leadingComments(std::FILE* file, bool& readFailed) {
    std::string head;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c != '\n') {
            // A line this long is no recording's comment; libevemu's read says what is wrong.
            if (line.size() == kMaxLineBytes) break;
            line.push_back(static_cast<char>(c));
            continue;
        }
        head += line;
        head.push_back('\n');
        const bool content = !line.empty() && line[0] != '#';
        line.clear();
        if (content) break;
    }
    head += line;
    readFailed = std::ferror(file) != 0;
    return head;
}

/// The 1-based number of the line that ends just before `offset` in the file, i.e. the line a
/// reader has just consumed when it stands at `offset`. Read again from the start: only an
/// error message needs it.
std::size_t lineEndingAt(const std::filesystem::path& path, std::size_t offset) {
    if (offset == 0) return 1;
    FileHandle file(std::fopen(path.c_str(), "rb"));
    std::size_t line = 1;
    int previous = EOF;
    // A newline counts once a byte after it exists (a line starts there) before `offset`.
    for (std::size_t at = 0; file && at < offset; ++at) {
        const int c = std::fgetc(file.get());
        if (c == EOF) break;
        if (previous == '\n') ++line;
        previous = c;
    }
    return line;
}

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
    description.version = evemu_get_id_version(device);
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

/// An event line as evemu writes it: "E: ", the seconds (up to 12 digits), ".", six digits of
/// microseconds, type and code in four hex digits each and a decimal value of up to 9 digits,
/// each after one space; then the line's end, or whitespace and anything (evemu-record's comment).
/// libevemu's sscanf reads such a line to exactly these numbers, so it is read here without it;
/// any other line is left to libevemu. `line` is without its newline.
struct PlainEvent {
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

std::optional<PlainEvent> plainEventLine(std::string_view line) {
    std::size_t at = 0;
    const auto decimal = [&](std::size_t least, std::size_t most, std::int64_t& number) {
        const std::size_t start = at;
        number = 0;
        while (at < line.size() && at - start < most && line[at] >= '0' && line[at] <= '9')
            number = number * 10 + (line[at++] - '0');
        return at - start >= least && (at == line.size() || line[at] < '0' || line[at] > '9');
    };
    const auto hex4 = [&](std::uint16_t& number) {
        if (line.size() - at < 4) return false;
        unsigned value = 0;
        for (std::size_t end = at + 4; at < end; ++at) {
            const char c = line[at];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else return false;
            value = value * 16 + digit;
        }
        number = static_cast<std::uint16_t>(value);
        return true;
    };
    const auto space = [&] { return at < line.size() && line[at++] == ' '; };
    if (!line.starts_with("E: ")) return std::nullopt;
    at = 3;
    PlainEvent event;
    std::int64_t value = 0;
    if (!decimal(1, 12, event.seconds) || at == line.size() || line[at++] != '.') return std::nullopt;
    if (!decimal(6, 6, event.microseconds) || !space()) return std::nullopt;
    if (!hex4(event.type) || !space() || !hex4(event.code) || !space()) return std::nullopt;
    const bool negative = at < line.size() && line[at] == '-';
    if (negative) ++at;
    if (!decimal(1, 9, value)) return std::nullopt;
    if (at < line.size() && std::string_view(" \t\r\v\f").find(line[at]) == std::string_view::npos) return std::nullopt;
    event.value = static_cast<std::int32_t>(negative ? -value : value);
    return event;
}

}  // namespace

/// What libevemu reads from: the version line to repeat (when there is one), then the file, as
/// one stream. Positions in it map back to the file's lines. Event lines in evemu's own form are
/// read from a window of the file without libevemu (plainEventLine); libevemu reads on from any
/// other line, and the window follows where it stopped.
struct EvemuReader::Source {
    FileHandle file;
    /// The whole file, for one that cannot be read twice or stepped back in (a pipe); else empty.
    std::string memory;
    bool inMemory = false;
    std::string prefix;
    std::size_t prefixServed = 0;
    std::size_t position = 0;
    /// Bytes served to libevemu since its last newline: getline holds a whole line.
    std::size_t lineSoFar = 0;
    bool readFailed = false;
    bool lineTooLong = false;
    FileHandle stream;
    EvemuHandle device;

    /// Where the next event line starts in the file, and the file's bytes around it: for a file
    /// in memory, all of them; else a window read with pread, so that libevemu's stream keeps
    /// its own position.
    std::size_t next = 0;
    std::vector<char> window;
    std::size_t windowStart = 0;
    std::size_t windowSize = 0;
    bool windowAtEnd = false;

    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto& source = *static_cast<Source*>(cookie);
        std::size_t given = 0;
        if (source.prefixServed < source.prefix.size()) {
            given = std::min(size, source.prefix.size() - source.prefixServed);
            std::memcpy(buffer, source.prefix.data() + source.prefixServed, given);
            source.prefixServed += given;
        } else if (source.inMemory) {
            const std::size_t at = source.position - source.prefix.size();
            given = std::min(size, source.memory.size() - std::min(at, source.memory.size()));
            if (given > 0) std::memcpy(buffer, source.memory.data() + at, given);
        } else {
            given = std::fread(buffer, 1, size, source.file.get());
            if (given == 0 && std::ferror(source.file.get()) != 0) {
                source.readFailed = true;
                return -1;
            }
        }
        const std::string_view served(buffer, given);
        const std::size_t newline = served.rfind('\n');
        source.lineSoFar = newline == std::string_view::npos ? source.lineSoFar + given : given - newline - 1;
        if (source.lineSoFar > kMaxLineBytes) {
            source.lineTooLong = true;
            return -1;
        }
        source.position += given;
        return static_cast<ssize_t>(given);
    }
    /// libevemu steps back over a line it has peeked at; ftell asks where the stream stands.
    static int seek(void* cookie, off64_t* offset, int whence) {
        auto& source = *static_cast<Source*>(cookie);
        off64_t target = *offset;
        if (whence == SEEK_CUR) target += static_cast<off64_t>(source.position);
        else if (whence != SEEK_SET) return -1;
        if (target < 0) return -1;
        const auto at = static_cast<std::size_t>(target);
        const std::size_t inPrefix = std::min(at, source.prefix.size());
        if (!source.inMemory && std::fseek(source.file.get(), static_cast<long>(at - inPrefix), SEEK_SET) != 0) return -1;
        if (at != source.position) source.lineSoFar = 0;
        source.prefixServed = inPrefix;
        source.position = at;
        *offset = target;
        return 0;
    }

    /// The line of the file that the reader has just consumed.
    std::size_t line(const std::filesystem::path& path) {
        const long at = std::ftell(stream.get());
        std::size_t offset = at > 0 ? static_cast<std::size_t>(at) : 0;
        offset = offset > prefix.size() ? offset - prefix.size() : 0;
        if (lineTooLong) offset = position > prefix.size() ? position - prefix.size() : 0;
        if (!inMemory) return lineEndingAt(path, offset);
        // As lineEndingAt counts: a newline counts once a byte after it lies before offset.
        const std::size_t end = std::min(offset, memory.size());
        return end == 0 ? 1 : 1 + static_cast<std::size_t>(std::count(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(end - 1), '\n'));
    }

    /// Where libevemu's stream stands in the file.
    std::size_t streamOffset() {
        const long at = std::ftell(stream.get());
        const std::size_t offset = at > 0 ? static_cast<std::size_t>(at) : 0;
        return offset > prefix.size() ? offset - prefix.size() : 0;
    }

    /// libevemu's description from the start of the stream; false when it rejects it. The
    /// events are read from where it stopped.
    bool readDescription() {
        device.reset(evemu_new(nullptr));
        if (!device) throw std::bad_alloc();
        if (evemu_read(device.get(), stream.get()) <= 0) return false;
        next = streamOffset();
        return true;
    }

    /// The line that starts at `next`, without its newline, and whether one ends it; nullopt when
    /// it is not whole in the window (at the end of the file, or longer than the window holds).
    std::optional<std::string_view> nextLine(bool& newline) {
        const auto find = [&]() -> std::optional<std::string_view> {
            const char* data = inMemory ? memory.data() : window.data();
            const std::size_t start = inMemory ? 0 : windowStart;
            const std::size_t size = inMemory ? memory.size() : windowSize;
            if (next < start || next >= start + size) return std::nullopt;
            const std::string_view rest(data + (next - start), start + size - next);
            const std::size_t end = rest.find('\n');
            if (end != std::string_view::npos) {
                newline = true;
                return rest.substr(0, end);
            }
            newline = false;
            // The last line of the file may lack its newline.
            if (inMemory || windowAtEnd) return rest;
            return std::nullopt;
        };
        if (auto line = find()) return line;
        if (inMemory || (windowAtEnd && next >= windowStart && next <= windowStart + windowSize)) return std::nullopt;
        // Read the window anew from the line's start.
        constexpr std::size_t kWindowBytes = 1 << 16;
        window.resize(kWindowBytes);
        windowStart = next;
        windowSize = 0;
        windowAtEnd = false;
        const int descriptor = ::fileno(file.get());
        while (windowSize < window.size()) {
            const ssize_t got = ::pread(descriptor, window.data() + windowSize, window.size() - windowSize,
                                        static_cast<off_t>(windowStart + windowSize));
            if (got < 0 && errno == EINTR) continue;
            // A failed read is left to libevemu's stream, which reports it.
            if (got < 0) return std::nullopt;
            if (got == 0) {
                windowAtEnd = true;
                break;
            }
            windowSize += static_cast<std::size_t>(got);
        }
        return find();
    }
};

EvemuReader::EvemuReader(const std::filesystem::path& path, std::uintmax_t heldBound)
    : path_(path), source_(std::make_unique<Source>()) {
    source_->file = openRecording(path);
    struct stat status {};
    if (::fstat(::fileno(source_->file.get()), &status) == 0 && !S_ISREG(status.st_mode)) {
        // A pipe or the like is read once, whole, as every recording was before; only a file
        // can be read twice as it goes.
        source_->inMemory = true;
        std::array<char, 65536> chunk;
        // Read in pieces up to the bound: a pipe has no size.
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), source_->file.get())) > 0;) {
            source_->memory.append(chunk.data(), got);
            if (source_->memory.size() > heldBound) fail(path, tooLargeProblem(heldBound));
        }
        if (std::ferror(source_->file.get()) != 0) fail(path, "could not be read");
        if (source_->memory.empty()) fail(path, "is empty, not an evemu recording");
        source_->prefix = versionLineToRepeat(source_->memory);
    } else {
        const std::string head = leadingComments(source_->file.get(), source_->readFailed);
        if (source_->readFailed) fail(path, "could not be read");
        if (head.empty()) fail(path, "is empty, not an evemu recording");
        source_->prefix = versionLineToRepeat(head);
        std::rewind(source_->file.get());
    }

    // libevemu reads from a FILE*; this one repeats the version line without touching the file.
    source_->stream.reset(fopencookie(source_.get(), "r", {&Source::read, nullptr, &Source::seek, nullptr}));
    if (!source_->stream) throw std::bad_alloc();
    if (!source_->readDescription()) {
        if (source_->lineTooLong) fail(path, longLineProblem(source_->line(path)));
        if (source_->readFailed) fail(path, "could not be read");
        fail(path, "not an evemu recording: libevemu rejected the device description at line " +
                       std::to_string(source_->line(path)));
    }
    device_ = describe(source_->device.get());
}

void EvemuReader::restart() {
    if (std::fseek(source_->stream.get(), 0, SEEK_SET) != 0 || !source_->readDescription()) {
        if (source_->lineTooLong) fail(path_, longLineProblem(source_->line(path_)));
        if (source_->readFailed) fail(path_, "could not be read");
        fail(path_, "changed while it was replayed: its device description cannot be read again");
    }
    device_ = describe(source_->device.get());
}

EvemuReader::~EvemuReader() = default;

std::optional<RecordedEvent> EvemuReader::next() {
    constexpr std::int64_t maximumSeconds = (std::numeric_limits<std::int64_t>::max() - 999'999) / 1'000'000;
    Source& source = *source_;
    bool newline = false;
    if (const auto line = source.nextLine(newline)) {
        if (const auto plain = plainEventLine(*line)) {
            source.next += line->size() + (newline ? 1 : 0);
            return RecordedEvent{plain->seconds * 1'000'000 + plain->microseconds, plain->type, plain->code, plain->value};
        }
    }
    // Any other line, and the end of the file, as libevemu reads them.
    if (std::fseek(source.stream.get(), static_cast<long>(source.prefix.size() + source.next), SEEK_SET) != 0)
        fail(path_, "could not be read");
    input_event event{};
    const int result = evemu_read_event(source.stream.get(), &event);
    if (source.lineTooLong) fail(path_, longLineProblem(source.line(path_)));
    if (source.readFailed) fail(path_, "could not be read");
    if (result == 0) return std::nullopt;
    if (result < 0) fail(path_, "malformed event line " + std::to_string(source.line(path_)));
    source.next = source.streamOffset();
    const auto seconds = static_cast<std::int64_t>(event.input_event_sec);
    const auto microseconds = static_cast<std::int64_t>(event.input_event_usec);
    if (seconds < 0 || seconds > maximumSeconds || microseconds < 0 || microseconds > 999'999) {
        fail(path_, "event time out of range at line " + std::to_string(source.line(path_)));
    }
    return RecordedEvent{seconds * 1'000'000 + microseconds, event.type, event.code, event.value};
}

EvemuRecording loadEvemuRecording(const std::filesystem::path& path) {
    EvemuReader reader(path);
    EvemuRecording recording{path, reader.device(), {}};
    while (auto event = reader.next()) recording.events.push_back(*event);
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
