/*
 * Shows a name and a checkbox for each device, and passes the user's clicks to the `changed`
 * callback with the device's key. A refresh with the same devices only moves the checks, silently;
 * another set, or another order, replaces all the rows. The widgets are children of this one, so
 * the rows merely point at them.
 */
#include "platform/linux/qt/device_switches.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace coastwheel::linux_qt {

DeviceSwitches::DeviceSwitches(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    heading_ = new QLabel(QObject::tr("<b>Devices</b>"), this);
    layout_->addWidget(heading_);
    setVisible(false);
}

void DeviceSwitches::setDevices(const std::vector<DeviceSwitch>& devices) {
    // The sizes are compared first because std::equal reads as many rows as there are devices.
    // `taken` is left out on purpose of the match: a changed state alone must not replace the
    // switches.
    const bool sameDevices = devices.size() == rows_.size() &&
                             std::equal(devices.begin(), devices.end(), rows_.begin(), [](const DeviceSwitch& a, const Row& b) {
                                 return a.key == b.device.key && a.label == b.device.label;
                             });
    if (!sameDevices) {
        rebuild(devices);
        return;
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        rows_[i].device = devices[i];
        // Without the blocker setChecked would emit toggled, and `changed` would hear a refresh as
        // if the user had clicked. It lasts for this round of the loop.
        const QSignalBlocker quiet(rows_[i].takes);
        rows_[i].takes->setChecked(devices[i].taken);
    }
}

// The pointer is good until setDevices replaces the rows.
QCheckBox* DeviceSwitches::switchOf(const std::string& key) const {
    for (const Row& row : rows_)
        if (row.device.key == key) return row.takes;
    return nullptr;
}

void DeviceSwitches::rebuild(const std::vector<DeviceSwitch>& devices) {
    for (Row& row : rows_) {
        // deleteLater: the switch whose change led here may still be in its signal.
        row.name->deleteLater();
        row.takes->deleteLater();
    }
    rows_.clear();
    for (const DeviceSwitch& device : devices) {
        Row row{device, new QLabel(QString::fromStdString(device.label), this),
                new QCheckBox(QObject::tr("Coastwheel takes this device"), this)};
        // Plain text, so that a device name with markup characters is shown as it is.
        row.name->setTextFormat(Qt::PlainText);
        row.name->setWordWrap(true);
        // Set before the connect below, so the initial state is not reported as a change.
        row.takes->setChecked(device.taken);
        row.takes->setToolTip(QObject::tr("Off: the device is not grabbed and not mirrored; its events reach the "
                                          "desktop untouched. Kept for this model on any port."));
        row.takes->setContentsMargins(24, 0, 0, 0);
        // The lambda outlives both `device` and the local row, so it holds its own copy of the
        // key. `changed` is read at each toggle and may therefore be assigned after the rows are
        // made.
        const std::string key = device.key;
        QObject::connect(row.takes, &QCheckBox::toggled, this, [this, key](bool on) {
            if (changed) changed(key, on);
        });
        layout_->addWidget(row.name);
        layout_->addWidget(row.takes);
        rows_.push_back(row);
    }
    // With no devices the heading is hidden as well.
    setVisible(!rows_.empty());
}

}  // namespace coastwheel::linux_qt
