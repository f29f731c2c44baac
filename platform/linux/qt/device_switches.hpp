#pragma once
// The Status part's list of devices, one switch each ("Coastwheel takes this device"): what the
// user turns off is left alone, its events reaching the desktop untouched.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace coastwheel::linux_qt {

struct DeviceSwitch {
    /// "Logitech USB Optical Mouse (event5), wheel"
    std::string label;
    /// The device's choice key, as "excludeddevices" holds it.
    std::string key;
    bool taken = true;
    friend bool operator==(const DeviceSwitch&, const DeviceSwitch&) = default;
};

class DeviceSwitches final : public QWidget {
public:
    explicit DeviceSwitches(QWidget* parent);

    /// Hears the key and the new state each time the user turns a switch.
    std::function<void(const std::string& key, bool taken)> changed;

    /// Shows these devices (none hides the list). The same devices as shown keep their switches (only their state
    /// follows, without telling `changed`), so a refresh from a switch's own change is safe.
    void setDevices(const std::vector<DeviceSwitch>& devices);
    /// The switch of the key, or null; for tests.
    QCheckBox* switchOf(const std::string& key) const;

private:
    struct Row {
        DeviceSwitch device;
        QLabel* name = nullptr;
        QCheckBox* takes = nullptr;
    };
    void rebuild(const std::vector<DeviceSwitch>& devices);

    QVBoxLayout* layout_ = nullptr;
    QLabel* heading_ = nullptr;
    std::vector<Row> rows_;
};

}  // namespace coastwheel::linux_qt
