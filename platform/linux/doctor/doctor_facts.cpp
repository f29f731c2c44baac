/*
 * Collects the raw facts that the checks later judge. gatherSystemFacts runs the device, rule,
 * holder and login readers in turn into one SystemFacts, all below the root it is given; the
 * session and autostart gatherers are called on their own. A folder or file that cannot be opened
 * leaves its fact empty or false instead of ending the run. The bus is the exception to the root:
 * its address is connected to exactly as given, so a fake tree does not redirect it.
 */
#include "platform/linux/doctor/doctor_facts.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <tuple>

#include "platform/linux/input/sysfs_device.hpp"
#include "platform/linux/session/bus_connect.hpp"
#include "platform/linux/session/xdg_autostart.hpp"

namespace coastwheel::linux_platform::doctor {
namespace fs = std::filesystem;

namespace {

// gatherDevices builds node names from this and gatherHolders matches descriptor links against it,
// so a holder's node and a device's node can be compared as plain text.
constexpr std::string_view kEventNodePrefix = "/dev/input/event";

/// Below root: "/dev/uinput" under "/tmp/x" is "/tmp/x/dev/uinput".
fs::path under(const fs::path& root, std::string_view absolute) { return root / fs::path(absolute).relative_path(); }

/// The first line of a small text file, without its newline; empty when unreadable.
std::string firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<InputDeviceFacts> gatherDevices(const fs::path& root) {
    std::vector<std::pair<int, InputDeviceFacts>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(under(root, "/sys/class/input"), error)) {
        const std::string name = entry.path().filename().string();
        // The class folder also lists entries such as mice and input3, which are not event nodes
        // and give no number.
        const auto number = eventNodeNumber(name);
        if (!number) continue;
        InputDeviceFacts device;
        // The node is kept without the root, as the user knows it and as /proc links spell it; the
        // root is put back just for the access() test.
        device.node = std::string(kEventNodePrefix) + std::to_string(*number);
        const fs::path sysDevice = entry.path() / "device";
        device.description = describeFromSysfs(sysDevice);
        device.name = device.description.name;
        device.phys = firstLine(sysDevice / "phys");
        // access() only: a keyboard's node is never opened.
        device.readable = ::access(under(root, device.node).c_str(), R_OK) == 0;
        found.emplace_back(*number, std::move(device));
    }
    // Directory order is unspecified, and sorting by name would put event10 before event2, so the
    // number is carried along as the sort key.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InputDeviceFacts> devices;
    for (auto& [number, device] : found) devices.push_back(std::move(device));
    return devices;
}

// Finds who holds event nodes by reading the descriptor links of each numeric /proc folder.
// Processes come and go during the walk, so a folder that has vanished is skipped without a trace,
// while one closed to us is counted, so that the result can be known to be incomplete.
void gatherHolders(const fs::path& root, int selfPid, SystemFacts& facts) {
    std::error_code error;
    for (const auto& process : fs::directory_iterator(under(root, "/proc"), error)) {
        const std::string name = process.path().filename().string();
        int pid = 0;
        // The whole name has to parse: "412" is a process, "self" and "4x" are not.
        const auto [end, parseError] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parseError != std::errc() || end != name.data() + name.size() || pid == selfPid) continue;
        std::error_code fdError;
        fs::directory_iterator descriptors(process.path() / "fd", fdError);
        if (fdError) {
            if (fdError == std::errc::permission_denied) ++facts.uninspectedProcesses;
            continue;
        }
        // Collected per process first, so that a program with event3 open twice yields one holder
        // and not two.
        std::vector<std::string> nodes;
        bool uinput = false;
        for (const auto& descriptor : descriptors) {
            std::error_code linkError;
            // The link's text is compared as it stands, without the root, so links in a fake tree
            // must also point to /dev/input/eventN.
            const std::string target = fs::read_symlink(descriptor.path(), linkError).string();
            if (!linkError && target == "/dev/uinput") uinput = true;
            if (linkError || !target.starts_with(kEventNodePrefix)) continue;
            // The prefix alone would let "/dev/input/event3 (deleted)" through, which is how /proc
            // shows a node that was unplugged while open; the number test drops it.
            if (!eventNodeNumber(target.substr(std::string_view("/dev/input/").size()))) continue;
            if (std::find(nodes.begin(), nodes.end(), target) == nodes.end()) nodes.push_back(target);
        }
        const std::string command = firstLine(process.path() / "comm");
        for (auto& node : nodes) facts.holders.push_back({pid, command, std::move(node)});
        if (uinput) facts.uinputHolders.push_back(pid);
    }
    // Sorted so that the result does not depend on the order /proc lists processes in; whoever
    // searches the holders for a node meets the lowest pid first.
    std::sort(facts.uinputHolders.begin(), facts.uinputHolders.end());
    std::sort(facts.holders.begin(), facts.holders.end(),
              [](const NodeHolder& a, const NodeHolder& b) { return std::tie(a.pid, a.node) < std::tie(b.pid, b.node); });
}

/// Undoes the %xx escapes of a D-Bus address value.
std::string unescapeAddressValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Needs two characters after the percent sign. "%2" at the end of the value, or "%zz", is
        // copied unchanged, while "a%20b" becomes "a b".
        if (value[i] == '%' && i + 2 < value.size()) {
            int byte = 0;
            const auto [end, parseError] = std::from_chars(value.data() + i + 1, value.data() + i + 3, byte, 16);
            if (parseError == std::errc() && end == value.data() + i + 3) {
                text.push_back(static_cast<char>(byte));
                // Skips the two digits; the loop's own step then passes the percent sign.
                i += 2;
                continue;
            }
        }
        text.push_back(value[i]);
    }
    return text;
}

// Gives empty text when the connection is accepted, otherwise the reason. An abstract name starts
// after a zero byte in sun_path and has no terminator, so the length passed to connect decides
// where the name ends; a file path counts its terminating zero instead.
std::string connectUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // Refuses a path that would fill the array, which keeps room for the terminating zero and
    // keeps the memcpy inside sun_path.
    if (path.size() + offset >= sizeof address.sun_path) return "the socket path is too long";
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    // For "/run/bus" this counts 8 characters plus the zero, 9 bytes of sun_path; for the abstract
    // name "bus" the leading zero plus 3, 4 bytes. One byte too many would name a different
    // abstract socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    // Saved before close, which may overwrite errno.
    const int connectError = errno;
    ::close(fd);
    if (connected == 0) return {};
    return std::string(abstract ? "@" : "") + path + ": " + std::strerror(connectError);
}

/// The socket of a local X display (":0", ":1.0", "unix:0"); nullopt for a remote one.
std::optional<std::string> localX11Socket(std::string_view display) {
    // ":1.0" has an empty host and the number "1" once the screen is cut off, giving
    // /tmp/.X11-unix/X1. "box:0" names a host and gives nullopt.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return std::nullopt;
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    // The number becomes part of a file name, so anything but digits is refused.
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return "/tmp/.X11-unix/X" + std::string(number);
}

/// The rule file of this name in each rules folder udev reads, in the order tried.
std::vector<fs::path> findRules(const fs::path& root, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const char* folder : {"/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/etc/udev/rules.d"}) {
        const fs::path rule = under(root, std::string(folder) + "/" + name);
        // A missing folder or file counts as not found, and the error is not looked at.
        if (!fs::is_regular_file(rule, error)) continue;
        // Merged /usr: /lib is /usr/lib, so the same file is found twice.
        const fs::path real = fs::weakly_canonical(rule, error);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const fs::path& known) {
            std::error_code knownError;
            return fs::weakly_canonical(known, knownError) == real;
        });
        // Keeps the spelling found first, so with a merged /usr the path below /usr/lib is the one
        // reported.
        if (!seen) found.push_back(rule);
    }
    return found;
}

}  // namespace

std::optional<int> eventNodeNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "event";
    // At most six characters may follow the prefix, so the number fits an int; "event" alone is
    // refused as well.
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 6) return std::nullopt;
    int number = 0;
    const auto [end, parseError] = std::from_chars(name.data() + kPrefix.size(), name.data() + name.size(), number);
    if (parseError != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

SystemFacts gatherSystemFacts(const fs::path& root, int selfPid) {
    SystemFacts facts;
    const fs::path uinput = under(root, "/dev/uinput");
    std::error_code error;
    facts.uinput.exists = fs::exists(uinput, error);
    // access() asks for the right to write without opening the node, so no virtual device can come
    // of looking.
    facts.uinput.writable = facts.uinput.exists && ::access(uinput.c_str(), W_OK) == 0;
    facts.devices = gatherDevices(root);
    facts.udevRules = findRules(root, "70-coastwheel.rules");
    facts.uinputAccessRules = findRules(root, "70-coastwheel-uinput-access.rules");
    facts.mirrorIdentityRules = findRules(root, "81-coastwheel-mirror.rules");
    // udevd runs a program a rule names without a folder from its own folder.
    for (const char* folder : {"/usr/lib/udev", "/lib/udev"}) {
        const fs::path helper = under(root, std::string(folder) + "/coastwheel-mirror-identity");
        // A helper that is there but not executable does not count, and the search goes on to the
        // next folder. The path stored includes the root.
        if (fs::is_regular_file(helper, error) && ::access(helper.c_str(), X_OK) == 0) {
            facts.mirrorIdentityHelper = helper;
            break;
        }
    }
    gatherHolders(root, selfPid, facts);
    // The session id comes from this process's real environment, even when root is a fake tree.
    facts.login = gatherLoginFacts(root, std::getenv("XDG_SESSION_ID"));
    return facts;
}

// The outer loop cuts the list at ";", the inner one cuts an entry's parameters at ",". With
// "tcp:host=a;unix:path=/run/bus,guid=1" the first entry is skipped and /run/bus is tried. The
// first path or abstract name found decides the result, even if connecting fails; a unix entry
// with neither falls through to the next.
std::optional<std::string> probeBusAddress(std::string_view address) {
    std::size_t start = 0;
    // After the last entry start is one past the size, which ends the loop.
    while (start <= address.size()) {
        const std::size_t end = std::min(address.find(';', start), address.size());
        const std::string_view one = address.substr(start, end - start);
        start = end + 1;
        if (!one.starts_with("unix:")) continue;
        std::string_view parameters = one.substr(5);
        while (!parameters.empty()) {
            const std::size_t comma = std::min(parameters.find(','), parameters.size());
            const std::string_view parameter = parameters.substr(0, comma);
            parameters = comma < parameters.size() ? parameters.substr(comma + 1) : std::string_view();
            if (parameter.starts_with("path=")) return connectUnix(unescapeAddressValue(parameter.substr(5)), false);
            if (parameter.starts_with("abstract=")) return connectUnix(unescapeAddressValue(parameter.substr(9)), true);
        }
    }
    return std::nullopt;
}

SessionFacts gatherSessionFacts(const fs::path& root, const char* busAddress, const char* x11Display,
                                const char* waylandDisplay, const char* runtimeDirectory) {
    SessionFacts facts;
    // A variable that is set but empty is treated like one that is unset.
    auto given = [](const char* value) -> std::optional<std::string> {
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
    facts.busAddress = given(busAddress);
    if (facts.busAddress) {
        // Tests whether there was an address to try, not whether it failed: empty text means the
        // connection worked and leaves busProblem empty.
        if (const auto problem = probeBusAddress(*facts.busAddress)) {
            facts.busChecked = true;
            facts.busProblem = *problem;
        }
        // A socket that takes connections is not yet a bus: one that closes them, refuses us
        // (another user's) or never answers is as good as none.
        if (facts.busProblem.empty()) {
            // Runs after a successful connect and also when the address held no unix socket to
            // try, as busProblem is empty in both cases. A failed connect skips it and keeps its
            // own reason.
            if (const auto problem = busUseProblem(*facts.busAddress)) {
                facts.busProblem = "it takes connections but cannot be used: " + *problem;
            }
            facts.busChecked = true;
        }
    }
    std::error_code error;
    if (const auto runtime = given(runtimeDirectory); runtime && fs::path(*runtime).is_absolute()) {
        const std::string socket = (fs::path(*runtime) / "bus").string();
        // Looked for below the root but stored without it, so the text can be used as an address
        // on the real system.
        if (fs::is_socket(under(root, socket), error)) facts.userBusSocket = socket;
    }
    facts.x11Display = given(x11Display);
    if (facts.x11Display) {
        // For a remote display the fact stays nullopt, which differs from false, a local socket
        // that is missing.
        if (const auto socket = localX11Socket(*facts.x11Display)) facts.x11SocketExists = fs::exists(under(root, *socket), error);
    }
    facts.waylandDisplay = given(waylandDisplay);
    if (facts.waylandDisplay) {
        fs::path socket = *facts.waylandDisplay;
        const auto runtime = given(runtimeDirectory);
        // "wayland-0" with the runtime directory /run/user/1000 becomes /run/user/1000/wayland-0.
        // A value that is already absolute is used as it is, and one that stays relative is not
        // looked up.
        if (socket.is_relative() && runtime) socket = fs::path(*runtime) / socket;
        if (socket.is_absolute()) facts.waylandSocketExists = fs::exists(under(root, socket.string()), error);
    }
    return facts;
}

LoginFacts gatherLoginFacts(const fs::path& root, const char* sessionId) {
    LoginFacts facts;
    std::error_code error;
    facts.logind = fs::is_directory(under(root, "/run/systemd/seats"), error);
    const std::string_view id = sessionId != nullptr ? sessionId : "";
    // The id becomes part of a path, so a value with a slash or a dot, or one over 64 characters,
    // is treated as no session.
    const bool plain = !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (!facts.logind || !plain) return facts;
    std::ifstream session(under(root, "/run/systemd/sessions/" + std::string(id)));
    if (!session) return facts;
    // Set once the session file has opened, so an id left over from a session logind no longer
    // keeps stays nullopt.
    facts.sessionId = std::string(id);
    std::string line;
    while (std::getline(session, line)) {
        if (line.starts_with("SEAT=")) facts.seat = line.substr(5);
    }
    return facts;
}

AutostartFacts gatherAutostartFacts(const fs::path& configHome, const std::string& applicationId,
                                    const std::string& displayName, const fs::path& self, const std::string& searchPath) {
    AutostartFacts facts;
    facts.self = self;
    if (configHome.empty()) return facts;
    XdgAutostart autostart(configHome, applicationId, displayName, searchPath);
    // Recorded before the list is opened, so the folder can still be named when its entries cannot
    // be read.
    facts.directory = autostart.directory();
    const auto list = autostart.createList();
    if (!list) return facts;
    const auto items = list->entries();
    if (!items) return facts;
    for (const auto& item : *items) {
        const auto target = list->resolve(item);
        const bool ours = target && *target == self;
        // The "." or "-" after the id keeps a longer name out: with the id "app", "app.desktop"
        // and "app-2.desktop" match and "apple.desktop" does not. Entries matched by name are kept
        // even when they start another program or do not resolve.
        const bool named = item.id.starts_with(applicationId + ".") || item.id.starts_with(applicationId + "-");
        if (ours || named) facts.entries.push_back({facts.directory / item.id, target});
    }
    return facts;
}

}  // namespace coastwheel::linux_platform::doctor
