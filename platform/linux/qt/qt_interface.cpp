#include "platform/linux/qt/qt_interface.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalBlocker>
#include <cmath>

#include "engine/settings_keys.hpp"
#include "ui_hold_view.h"
#include "ui_inertia_view.h"
#include "ui_settings_window.h"

namespace coastwheel::linux_qt {

struct QtInterface::BoolSetting {
    const char* key;
    bool absentValue;
    std::vector<QPointer<QAbstractButton>> buttons;
    std::vector<QPointer<QAction>> entries;
};

struct QtInterface::NumberSetting {
    const char* key;
    float absentValue;
    /// Stored value = shown value × scale.
    double scale;
    QPointer<QDoubleSpinBox> spinBox;
    /// Stored values that the program reads as the absent value (not finite, or not above 0).
    bool positiveOnly;
};

namespace {

QWidget* adopt(QWidget* widget) {
    // The forms set their own size; the views live outside any layout.
    widget->adjustSize();
    return widget;
}

}  // namespace

QtInterface::QtInterface(const builds::FeatureSet& features, bool menuHostsWidgets)
    : settingsUi_(std::make_unique<Ui::SettingsWindow>()),
      inertiaUi_(std::make_unique<Ui::InertiaView>()),
      holdUi_(std::make_unique<Ui::HoldView>()),
      settingsWindow_(std::make_unique<QWidget>()),
      inertiaWidget_(new QWidget),
      holdWidget_(new QWidget),
      statusMenu_(std::make_unique<QMenu>()),
      window_(settingsWindow_.get(), [this] {
          settingsUi_->setupUi(settingsWindow_.get());
          return settingsUi_->content;
      }()),
      statsLabel_(settingsUi_->statsLabel),
      menu_(statusMenu_.get()),
      prefItem_(statusMenu_.get(), nullptr, menuHostsWidgets),
      inertiaView_([this] {
          inertiaUi_->setupUi(inertiaWidget_);
          return adopt(inertiaWidget_);
      }()),
      holdView_([this] {
          holdUi_->setupUi(holdWidget_);
          return adopt(holdWidget_);
      }()),
      upMask_(holdUi_->upMask),
      downMask_(holdUi_->downMask) {
    settingsWindow_->setWindowTitle(QObject::tr("%1 Settings").arg(QString::fromUtf8(features.displayName)));
    // The program goes on in the tray when the window closes.
    QObject::connect(settingsUi_->closeButton, &QPushButton::clicked, settingsWindow_.get(), &QWidget::close);
    hideMissingFeatures(features);
    buildStatusMenu(features);
    prefItem_.setTitle(prefTitle_);
    prefItem_.setFallbackEntries(&inertiaView_, {invertEntry_, momentumEntry_});
    prefItem_.setFallbackEntries(window_.contentView(), {invertEntry_, momentumEntry_});
}

QtInterface::~QtInterface() {
    // Views still outside the menu and the popup are ours; the others went with their new parent.
    if (inertiaWidget_ != nullptr && inertiaWidget_->parent() == nullptr) delete inertiaWidget_.data();
    if (holdWidget_ != nullptr && holdWidget_->parent() == nullptr) delete holdWidget_.data();
}

void QtInterface::hideMissingFeatures(const builds::FeatureSet& features) {
    auto& ui = *settingsUi_;
    ui.statsLabel->setVisible(features.statistics);
    ui.onlyAddInertiaInSameWindow->setVisible(features.sameWindowCheck);
    ui.useCompatibilityMode->setVisible(features.compatibilityMode);
    ui.holdGroup->setVisible(features.holdAndScroll);
    ui.hideMenuBarIcon->setVisible(features.hideableMenuBarIcon);
    settingsWindow_->adjustSize();
}

void QtInterface::buildStatusMenu(const builds::FeatureSet& features) {
    const QString name = QString::fromUtf8(features.displayName);
    QMenu& menu = *statusMenu_;
    prefTitle_ = menu.addAction(name);
    prefTitle_->setEnabled(false);
    invertEntry_ = menu.addAction(QObject::tr("Invert scrolling"));
    momentumEntry_ = menu.addAction(QObject::tr("Momentum"));
    for (QAction* entry : {invertEntry_, momentumEntry_}) {
        entry->setCheckable(true);
        entry->setVisible(false);
    }
    menu.addSeparator();
    startAtLoginEntry_ = menu.addAction(QObject::tr("Start at login"));
    startAtLoginEntry_->setCheckable(true);
    // The window's content in the menu has its own start-at-login switch.
    startAtLoginEntry_->setVisible(features.prefItemView == builds::PrefItemView::menuSettingsView);
    hideMenuBarIconEntry_ = menu.addAction(QObject::tr("Hide tray icon"));
    hideMenuBarIconEntry_->setCheckable(true);
    hideMenuBarIconEntry_->setVisible(features.hideableMenuBarIcon);
    menu.addSeparator();
    settingsEntry_ = menu.addAction(QObject::tr("Settings…"));
    settingsEntry_->setVisible(features.preferencesWindow);
    aboutEntry_ = menu.addAction(QObject::tr("About %1").arg(name));
    quitEntry_ = menu.addAction(QObject::tr("Quit %1").arg(name));
}

QAbstractButton& QtInterface::startAtLoginSwitch() { return *settingsUi_->startAtLogin; }
QAbstractButton& QtInterface::hideMenuBarIconSwitch() { return *settingsUi_->hideMenuBarIcon; }
QAbstractButton& QtInterface::aboutButton() { return *settingsUi_->aboutButton; }
QAbstractButton& QtInterface::quitButton() { return *settingsUi_->quitButton; }

void QtInterface::bindSettings(platform::SettingsStore& defaults) {
    defaults_ = &defaults;
    auto& ui = *settingsUi_;
    boolSettings_ = {
        {keys::invertScrolling, false, {ui.invertScrolling, inertiaUi_->invertSwitch}, {invertEntry_}},
        {keys::useInertialScrolling, true, {ui.useInertialScrolling, inertiaUi_->momentumSwitch}, {momentumEntry_}},
    };
    numberSettings_ = {
        {keys::decelerationSpeed, 100.0f, 1.0, ui.decelerationSpeed, false},
        {keys::pixelsPerDetent, 10.0f, 1.0, ui.pixelsPerDetent, true},
        {keys::wheelAcceleration, 1.0f, 1.0, ui.wheelAcceleration, false},
    };
    if (ui.onlyAddInertiaInSameWindow->isVisibleTo(settingsWindow_.get()))
        boolSettings_.push_back({keys::onlyAddInertiaInSameWindow, true, {ui.onlyAddInertiaInSameWindow}, {}});
    if (ui.useCompatibilityMode->isVisibleTo(settingsWindow_.get()))
        boolSettings_.push_back({keys::useCompatibilityMode, false, {ui.useCompatibilityMode}, {}});
    if (ui.holdGroup->isVisibleTo(settingsWindow_.get())) {
        boolSettings_.push_back({keys::holdAndScrollEnabled, false, {ui.holdAndScrollEnabled}, {}});
        boolSettings_.push_back({keys::blurBehindPopup, false, {ui.blurBehindPopup}, {}});
        // Stored in tenths of a second, shown in seconds.
        numberSettings_.push_back({keys::holdAndScrollDelay, 50.0f, 10.0, ui.holdAndScrollDelay, false});
        numberSettings_.push_back({keys::holdAndScrollSpeed, -3.0f, 1.0, ui.holdAndScrollSpeed, false});
    }
    showStoredValues();
    for (const BoolSetting& setting : boolSettings_) {
        for (const auto& button : setting.buttons)
            QObject::connect(button, &QAbstractButton::toggled, button,
                             [this, &setting](bool checked) { writeBool(setting, checked); });
        for (const auto& entry : setting.entries)
            QObject::connect(entry, &QAction::toggled, entry,
                             [this, &setting](bool checked) { writeBool(setting, checked); });
    }
    for (const NumberSetting& setting : numberSettings_) {
        // Written when a value is committed, not at every keystroke.
        setting.spinBox->setKeyboardTracking(false);
        QObject::connect(setting.spinBox, &QDoubleSpinBox::valueChanged, setting.spinBox, [this, &setting](double value) {
            defaults_->setFloat(static_cast<float>(value * setting.scale), setting.key);
            defaults_->synchronize();
        });
    }
}

void QtInterface::writeBool(const BoolSetting& setting, bool value) {
    defaults_->setBool(value, setting.key);
    defaults_->synchronize();
    // The other controls of the same key follow without writing again.
    showBool(setting, value);
}

void QtInterface::showBool(const BoolSetting& setting, bool value) {
    for (const auto& button : setting.buttons) {
        const QSignalBlocker blocker(button);
        button->setChecked(value);
    }
    for (const auto& entry : setting.entries) {
        const QSignalBlocker blocker(entry);
        entry->setChecked(value);
    }
}

void QtInterface::showStoredValues() {
    if (defaults_ == nullptr) return;
    for (const BoolSetting& setting : boolSettings_) {
        const bool value = defaults_->has(setting.key) ? defaults_->readBool(setting.key) : setting.absentValue;
        showBool(setting, value);
    }
    for (const NumberSetting& setting : numberSettings_) {
        float value = defaults_->has(setting.key) ? defaults_->readFloat(setting.key) : setting.absentValue;
        if (setting.positiveOnly && !(std::isfinite(value) && value > 0.0f)) value = setting.absentValue;
        const QSignalBlocker blocker(setting.spinBox);
        setting.spinBox->setValue(static_cast<double>(value) / setting.scale);
    }
}

}  // namespace coastwheel::linux_qt
