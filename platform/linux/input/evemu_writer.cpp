#include "platform/linux/input/evemu_writer.hpp"

#include <linux/input.h>

#include <array>
#include <cstdio>

namespace coastwheel::linux_platform {

namespace {

/// How many codes each event type has: the bits of its B: lines.
int codeCount(int type) {
    switch (type) {
    case EV_SYN: return EV_CNT;
    case EV_KEY: return KEY_CNT;
    case EV_REL: return REL_CNT;
    case EV_ABS: return ABS_CNT;
    case EV_MSC: return MSC_CNT;
    case EV_SW: return SW_CNT;
    case EV_LED: return LED_CNT;
    case EV_SND: return SND_CNT;
    case EV_REP: return REP_CNT;
    case EV_FF: return FF_CNT;
    default: return 0;
    }
}

void appendFormatted(std::string& out, const char* format, auto... values) {
    char line[128];
    const int length = std::snprintf(line, sizeof line, format, values...);
    if (length > 0) out.append(line, static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1);
}

/// One mask as lines of eight bytes, "B: 02 03 01 00 ..." (bit n is bit n % 8 of byte n / 8).
template <class HasBit>
void appendMask(std::string& out, const char* prefix, int type, int bits, HasBit hasBit) {
    const int bytes = (bits + 7) / 8;
    for (int start = 0; start < bytes; start += 8) {
        out += prefix;
        if (type >= 0) appendFormatted(out, " %02x", static_cast<unsigned>(type));
        for (int byte = start; byte < start + 8; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int code = byte * 8 + bit;
                if (code < bits && hasBit(code)) value |= 1u << bit;
            }
            appendFormatted(out, " %02x", value);
        }
        out += '\n';
    }
}

}  // namespace

std::string evemuDescriptionText(const DeviceDescription& device) {
    std::string text = "# EVEMU 1.3\n# Recorded by coastwheel --record\n";
    // The name is the device's own text: a line break in it would end the N: line early.
    std::string name;
    for (const char c : device.name) name += (c == '\n' || c == '\r') ? ' ' : c;
    text += "N: " + name + "\n";
    appendFormatted(text, "I: %04x %04x %04x %04x\n", device.bus & 0xffffu, device.vendor & 0xffffu,
                    device.product & 0xffffu, device.version & 0xffffu);
    appendMask(text, "P:", -1, INPUT_PROP_CNT, [&](int prop) { return device.hasProperty(prop); });
    constexpr std::array kTypes{EV_SYN, EV_KEY, EV_REL, EV_ABS, EV_MSC, EV_SW, EV_LED, EV_SND, EV_REP, EV_FF};
    for (const int type : kTypes) {
        appendMask(text, "B:", type, codeCount(type), [&](int code) {
            // Type 0's bits are the event types the device has.
            if (type != EV_SYN) return device.hasEvent(type, code);
            if (code == EV_SYN) return true;
            for (int c = 0; c < codeCount(code); ++c) {
                if (device.hasEvent(code, c)) return true;
            }
            return false;
        });
    }
    for (int code = 0; code < ABS_CNT; ++code) {
        const auto axis = device.absoluteAxis(code);
        if (!axis) continue;
        appendFormatted(text, "A: %02x %d %d %d %d %d\n", static_cast<unsigned>(code), axis->minimum, axis->maximum, 0, 0,
                        axis->resolution);
    }
    return text;
}

void appendEvemuEvent(std::string& out, std::int64_t microseconds, std::uint16_t type, std::uint16_t code,
                      std::int32_t value) {
    if (microseconds < 0) microseconds = 0;
    appendFormatted(out, "E: %lld.%06lld %04x %04x %d\n", static_cast<long long>(microseconds / 1'000'000),
                    static_cast<long long>(microseconds % 1'000'000), static_cast<unsigned>(type),
                    static_cast<unsigned>(code), static_cast<int>(value));
}

bool isKeyboardKey(std::uint16_t code) {
    // The button ranges: BTN_MISC to BTN_GEAR_UP (mouse, joystick, gamepad, digitiser, wheel),
    // and the trigger-happy buttons. Everything else of EV_KEY is a key.
    if (code >= BTN_MISC && code <= BTN_GEAR_UP) return false;
    if (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40) return false;
    return true;
}

bool hasKeyboardKeys(const DeviceDescription& device) {
    for (int code = 0; code < KEY_CNT; ++code) {
        if (device.hasEvent(EV_KEY, code) && isKeyboardKey(static_cast<std::uint16_t>(code))) return true;
    }
    return false;
}

}  // namespace coastwheel::linux_platform
