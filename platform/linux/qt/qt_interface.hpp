#pragma once
// The qt subsystem (this folder): the desktop shell on Qt Widgets: the tray and its menu
// (qt_tray), the views the controller drives (qt_views), the hold popup (qt_popup), the
// program's resources (resource_bundle), and this file.
//
// The interface description loaded: the settings window, the status menu and the views the
// controller is connected to, from the Designer files under builds/ui. Controls that a
// deliverable does not have are hidden when it loads.

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "builds/features.hpp"
#include "platform/linux/qt/device_switches.hpp"
#include "platform/linux/qt/qt_tray.hpp"
#include "platform/linux/qt/qt_views.hpp"
#include "platform/settings_store.hpp"

namespace Ui {
class SettingsWindow;
class InertiaView;
class HoldView;
}  // namespace Ui

class QAbstractButton;
class QDoubleSpinBox;

namespace coastwheel::settings {
struct Setting;
}

namespace coastwheel::linux_qt {

class QtInterface {
public:
    /// `menuHostsWidgets` false makes the status menu use plain entries in place of the view it
    /// shows (QtMenuItem::setMenuHostsWidgets changes it later).
    QtInterface(const builds::FeatureSet& features, bool menuHostsWidgets);
    ~QtInterface();
    QtInterface(const QtInterface&) = delete;
    QtInterface& operator=(const QtInterface&) = delete;

    /// Shows each setting's stored value (or its default, where the key has none) and has each
    /// control write its key and synchronise at once. Main thread; call once.
    void bindSettings(platform::SettingsStore& defaults);
    /// Shows the stored values again, as another process may have changed them.
    void showStoredValues();

    // The objects the controller is connected to.
    QtWindow& window() { return window_; }
    QtTextField& statsLabel() { return statsLabel_; }
    QtMenu& menu() { return menu_; }
    QtMenuItem& settingsMenuItem() { return prefItem_; }
    QtView& menuSettingsView() { return inertiaView_; }
    QtView& holdView() { return holdView_; }
    QtView& upMask() { return upMask_; }
    QtView& downMask() { return downMask_; }

    // What the shell connects to the controller's actions and properties.
    QAbstractButton& startAtLoginSwitch();
    QAbstractButton& hideTrayIconSwitch();
    QAbstractButton& aboutButton();
    QAbstractButton& quitButton();
    QAction& startAtLoginEntry() { return *startAtLoginEntry_; }
    QAction& hideTrayIconEntry() { return *hideTrayIconEntry_; }
    QAction& settingsEntry() { return *settingsEntry_; }
    QAction& aboutEntry() { return *aboutEntry_; }
    QAction& quitEntry() { return *quitEntry_; }
    QMenu& statusMenu() { return *statusMenu_; }
    QWidget& settingsWindow() { return *settingsWindow_; }
    /// The submenus of preset values that stand for the number boxes in an exported menu.
    QMenu& decelerationPresets() { return *decelerationMenu_; }
    QMenu& pixelsPerDetentPresets() { return *pixelsMenu_; }
    /// Says under the start-at-login switch (and on the menu's entry) why the last change could
    /// not be saved; empty hides it.
    void setStartAtLoginProblem(const QString& text);
    QString startAtLoginProblem() const;
    /// The line at the top of the settings window that says there is no tray; hidden while empty.
    void setTrayNotice(const QString& richText);
    QString trayNotice() const;
    /// The Status part's text (rich text); each <pre> block in it is a command, shown as a
    /// field of its own that copies whole.
    void setStatusText(const QString& richText);
    QString statusText() const;
    /// What the Status part shows, in order: labels of words and fields of commands.
    std::vector<QWidget*> statusParts() const;
    /// Puts a part of the window's own (the applications left alone) before the General group;
    /// showStoredValues() runs `showStored` too.
    void insertPart(QWidget* part, std::function<void()> showStored);
    /// The Status part's devices with their switches, above its text.
    DeviceSwitches& deviceSwitches() { return *deviceSwitches_; }
    /// Sizes the window to show everything, scrolling where the screen is too small for it. A
    /// window on screen only grows, unless `evenWhileShown`.
    void fitWindowToScreen(bool evenWhileShown);

private:
    /// A Boolean setting shown by several controls (window, inertia view, menu entries).
    struct BoolSetting;
    /// A number setting shown by a spin box.
    struct NumberSetting;

    void alignFormColumns();
    void hideMissingFeatures(const builds::FeatureSet& features);
    void buildStatusMenu(const builds::FeatureSet& features);
    /// A submenu of checkable presets of a number setting, placed before `before`.
    QMenu* addPresetMenu(const QString& title, const std::vector<std::pair<float, QString>>& presets, QAction* before);
    void showPresets();
    void writeBool(const BoolSetting& setting, bool value);
    /// Shows the value on every control of the key without their signals, so nothing is written.
    void showBool(const BoolSetting& setting, bool value);
    /// What the program reads for the key: its value, or while it has none the value of the key
    /// it follows (settings::Setting::absentFollows), or the table's default.
    bool effectiveBool(const settings::Setting& setting) const;

    std::unique_ptr<Ui::SettingsWindow> settingsUi_;
    std::unique_ptr<Ui::InertiaView> inertiaUi_;
    std::unique_ptr<Ui::HoldView> holdUi_;
    // Top-level until the menu or the popup takes them; a QPointer sees them go.
    std::unique_ptr<QWidget> settingsWindow_;
    QPointer<QWidget> inertiaWidget_;
    QPointer<QWidget> holdWidget_;
    std::unique_ptr<QMenu> statusMenu_;
    QMenu* decelerationMenu_ = nullptr;
    QMenu* pixelsMenu_ = nullptr;
    QAction* prefTitle_ = nullptr;
    QAction* invertEntry_ = nullptr;
    QAction* momentumEntry_ = nullptr;
    QAction* startAtLoginEntry_ = nullptr;
    QAction* hideTrayIconEntry_ = nullptr;
    QAction* settingsEntry_ = nullptr;
    QAction* aboutEntry_ = nullptr;
    QAction* quitEntry_ = nullptr;

    QtWindow window_;
    QtTextField statsLabel_;
    QtMenu menu_;
    QtMenuItem prefItem_;
    QtView inertiaView_;
    QtView holdView_;
    QtView upMask_;
    QtView downMask_;

    platform::SettingsStore* defaults_ = nullptr;
    std::vector<BoolSetting> boolSettings_;
    std::vector<NumberSetting> numberSettings_;
    QString statusHtml_;
    std::vector<std::function<void()>> partsShowingStored_;
    std::vector<QPointer<QWidget>> statusParts_;
    QLabel* startAtLoginProblem_ = nullptr;
    DeviceSwitches* deviceSwitches_ = nullptr;
    /// The window's size is fixed, not only its first size (see fitWindowToScreen).
    bool fixedSize_ = false;
};

}  // namespace coastwheel::linux_qt
