#include "platform/linux/qt/qt_interface.hpp"

#include <QActionGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "settings/settings_table.hpp"
#include "ui_hold_view.h"
#include "ui_inertia_view.h"
#include "ui_settings_window.h"

namespace coastwheel::linux_qt {

/// A switch of one key; what it shows while the key has no value is the table's default.
struct QtInterface::BoolSetting {
    const settings::Setting* setting;
    std::vector<QPointer<QAbstractButton>> buttons;
    std::vector<QPointer<QAction>> entries;
    const char* key() const { return setting->key; }
};

/// A spin box of one key; its default and its range are the table's.
struct QtInterface::NumberSetting {
    const settings::Setting* setting;
    /// Stored value = shown value × scale.
    double scale;
    QPointer<QDoubleSpinBox> spinBox;
    /// Stored values that the program reads as the default (not finite, or not above 0).
    bool positiveOnly;
    const char* key() const { return setting->key; }
    float absentValue() const { return static_cast<float>(setting->defaultNumber); }
};

namespace {

/// Where a preset action keeps its value.
constexpr const char* kPresetValue = "presetValue";

/// The masks end where the track ends, rounded as its ends are: a mask as tall as it gets
/// would otherwise run past the end of the track with a square edge.
void clipMasksToTrack(QWidget& clip, const QRect& track) {
    constexpr int kInset = 2;
    constexpr qreal kRadius = 8.0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(track.adjusted(kInset, kInset, -kInset, -kInset)), kRadius, kRadius);
    clip.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

/// The box takes the setting's range in the unit it shows. A least value the readers cannot use
/// is left out by one step of the box; a range of magnitudes spans both signs.
void applyRange(QDoubleSpinBox& box, const settings::Setting& setting, double scale) {
    const settings::Range& range = setting.range;
    if (range.magnitude) {
        box.setRange(-range.most / scale, range.most / scale);
        return;
    }
    const double step = std::pow(10.0, -box.decimals());
    box.setRange(range.least / scale + (range.leastExcluded ? step : 0.0), range.most / scale);
}

/// Whether the window manager tiles every window except those of one fixed size: sway under
/// Wayland, where a window without a parent cannot ask for a dialog's place (under X11 the
/// dialog's window type is enough for sway and i3).
bool onlyFixedSizesFloat() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("sway"), Qt::CaseInsensitive);
}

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
          clipMasksToTrack(*holdUi_->trackClip, holdUi_->track->geometry());
          return adopt(holdWidget_);
      }()),
      upMask_(holdUi_->upMask),
      downMask_(holdUi_->downMask) {
    // The desktop adds the program's name to the title.
    settingsWindow_->setWindowTitle(QObject::tr("Settings"));
    // A settings dialog: tiling window managers (sway, i3) float it at its own size rather than
    // stretching it over the screen; the others draw it as any window, with its buttons.
    settingsWindow_->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Where only a window of one fixed size floats, the window keeps the size it fits itself to
    // (its content scrolls where the screen is too small for it).
    fixedSize_ = onlyFixedSizesFloat();
    // The program goes on in the tray when the window closes.
    QObject::connect(settingsUi_->closeButton, &QPushButton::clicked, settingsWindow_.get(), &QWidget::close);
    settingsWindow_->installEventFilter(new CloseOnEscape(settingsWindow_.get()));
    new WheelOnlyWithFocus(settingsWindow_.get());
    // First in the Status part: the text under it is laid out again at each refresh.
    deviceSwitches_ = new DeviceSwitches(settingsUi_->statusGroup);
    deviceSwitches_->setObjectName(QStringLiteral("deviceSwitches"));
    settingsUi_->statusGroupLayout->insertWidget(0, deviceSwitches_);
    // Under the switch, so that a change that cannot be saved is explained where it was made.
    startAtLoginProblem_ = new QLabel(settingsUi_->generalGroup);
    startAtLoginProblem_->setObjectName(QStringLiteral("startAtLoginProblem"));
    startAtLoginProblem_->setWordWrap(true);
    startAtLoginProblem_->setTextFormat(Qt::PlainText);
    startAtLoginProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    startAtLoginProblem_->setContentsMargins(24, 0, 0, 0);
    startAtLoginProblem_->hide();
    settingsUi_->generalGroupLayout->insertWidget(settingsUi_->generalGroupLayout->indexOf(settingsUi_->startAtLogin) + 1,
                                                  startAtLoginProblem_);
    // How to get back what hiding the icon takes away, said where the icon is hidden.
    auto* hiddenIconHint = new QLabel(QObject::tr("While the icon is hidden, start %1 again (from the desktop's menu of "
                                                  "programs) to open this window.")
                                          .arg(QString::fromUtf8(features.displayName)),
                                      settingsUi_->generalGroup);
    hiddenIconHint->setObjectName(QStringLiteral("hiddenIconHint"));
    hiddenIconHint->setWordWrap(true);
    hiddenIconHint->setContentsMargins(24, 0, 0, 0);
    hiddenIconHint->setForegroundRole(QPalette::PlaceholderText);
    settingsUi_->generalGroupLayout->insertWidget(
        settingsUi_->generalGroupLayout->indexOf(settingsUi_->hideTrayIcon) + 1, hiddenIconHint);
    hiddenIconHint->setVisible(features.hideableTrayIcon);
    alignFormColumns();
    hideMissingFeatures(features);
    buildStatusMenu(features);
    prefItem_.setTitle(prefTitle_);
    prefItem_.setFallbackEntries(&inertiaView_, {invertEntry_, momentumEntry_});
    // The window's whole content in an exported menu: each control as a plain entry, the
    // numbers as presets, and the window itself for the rest.
    prefItem_.setFallbackEntries(window_.contentView(),
                                 {invertEntry_, momentumEntry_, startAtLoginEntry_, decelerationMenu_->menuAction(),
                                  pixelsMenu_->menuAction(), settingsEntry_});
    tidySeparators(*statusMenu_);
    window_.setBeforeShow([this] { fitWindowToScreen(false); });
    fitWindowToScreen(false);
}

QtInterface::~QtInterface() {
    // Views still outside the menu and the popup are ours; the others went with their new parent.
    if (inertiaWidget_ != nullptr && inertiaWidget_->parent() == nullptr) delete inertiaWidget_.data();
    if (holdWidget_ != nullptr && holdWidget_->parent() == nullptr) delete holdWidget_.data();
}

void QtInterface::alignFormColumns() {
    auto& ui = *settingsUi_;
    // The groups' forms are separate layouts: their field columns line up only when their label
    // columns are equally wide.
    settingsWindow_->ensurePolished();
    const std::array<QLabel*, 5> labels{ui.decelerationSpeedLabel, ui.pixelsPerDetentLabel, ui.wheelAccelerationLabel,
                                        ui.holdAndScrollDelayLabel, ui.holdAndScrollSpeedLabel};
    int widest = 0;
    for (QLabel* label : labels) widest = std::max(widest, label->sizeHint().width());
    for (QLabel* label : labels) label->setMinimumWidth(widest);
}

void QtInterface::hideMissingFeatures(const builds::FeatureSet& features) {
    auto& ui = *settingsUi_;
    ui.statsLabel->setVisible(features.statistics);
    ui.onlyAddInertiaInSameWindow->setVisible(features.sameWindowCheck);
    ui.useCompatibilityMode->setVisible(features.compatibilityMode);
    ui.invertTouchpadScrolling->setVisible(settings::readBy(features, settings::setting(keys::invertTouchpadScrolling)));
    ui.holdGroup->setVisible(features.holdAndScroll);
    ui.hideTrayIcon->setVisible(features.hideableTrayIcon);
}

void QtInterface::setTrayNotice(const QString& richText) {
    if (trayNotice() == richText) return;
    settingsUi_->trayNotice->setText(richText);
    settingsUi_->trayNotice->setVisible(!richText.isEmpty());
    fitWindowToScreen(true);
}

void QtInterface::setStartAtLoginProblem(const QString& text) {
    if (text == startAtLoginProblem()) return;
    startAtLoginProblem_->setText(text.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + text);
    startAtLoginProblem_->setVisible(!text.isEmpty());
    startAtLoginEntry_->setText(text.isEmpty() ? QObject::tr("Start at login") : QObject::tr("Start at login (not saved)"));
    startAtLoginEntry_->setToolTip(text);
    settingsUi_->startAtLogin->setToolTip(text);
    fitWindowToScreen(false);
}

QString QtInterface::startAtLoginProblem() const {
    return startAtLoginProblem_->isVisibleTo(settingsWindow_.get()) ? startAtLoginProblem_->text().mid(2) : QString();
}

QString QtInterface::trayNotice() const { return settingsUi_->trayNotice->isVisibleTo(settingsWindow_.get()) ? settingsUi_->trayNotice->text() : QString(); }

void QtInterface::setStatusText(const QString& richText) {
    if (richText == statusHtml_ && !statusParts_.empty()) return;
    statusHtml_ = richText;
    auto& ui = *settingsUi_;
    for (const auto& part : statusParts_) delete part.data();
    statusParts_.clear();
    ui.statusText->hide();
    // Words wrap in labels; each command (a <pre> block) is a one-line field of its own that
    // never wraps and copies whole, scrolling within itself where it is longer than the window.
    static const QRegularExpression command(QStringLiteral("<pre[^>]*>(.*?)</pre>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const auto addWords = [&](const QString& html) {
        if (html.trimmed().isEmpty()) return;
        auto* words = new QLabel(html, ui.statusGroup);
        words->setTextFormat(Qt::RichText);
        words->setWordWrap(true);
        words->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ui.statusGroupLayout->addWidget(words);
        statusParts_.push_back(words);
    };
    qsizetype done = 0;
    for (auto match = command.globalMatch(richText); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        addWords(richText.mid(done, found.capturedStart() - done));
        auto* field = new QLineEdit(QTextDocumentFragment::fromHtml(found.captured(1)).toPlainText(), ui.statusGroup);
        field->setReadOnly(true);
        field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        field->setCursorPosition(0);
        field->setToolTip(QObject::tr("A command to run in a terminal: select it and copy it"));
        field->setMinimumWidth(0);
        field->setContentsMargins(24, 0, 0, 0);
        ui.statusGroupLayout->addWidget(field);
        statusParts_.push_back(field);
        done = found.capturedEnd();
    }
    addWords(richText.mid(done));
    fitWindowToScreen(false);
}

QString QtInterface::statusText() const { return statusHtml_; }

std::vector<QWidget*> QtInterface::statusParts() const {
    std::vector<QWidget*> parts;
    for (const auto& part : statusParts_)
        if (part != nullptr) parts.push_back(part);
    return parts;
}

void QtInterface::insertPart(QWidget* part, std::function<void()> showStored) {
    auto& ui = *settingsUi_;
    if (showStored) partsShowingStored_.push_back(std::move(showStored));
    ui.contentLayout->insertWidget(ui.contentLayout->indexOf(ui.generalGroup), part);
    fitWindowToScreen(false);
}

void QtInterface::fitWindowToScreen(bool evenWhileShown) {
    auto& ui = *settingsUi_;
    QWidget& window = *settingsWindow_;
    // Measured as drawn: fonts and margins come with the style's polish.
    window.ensurePolished();
    // Layouts of hidden widgets settle only in the event loop: measured afresh here.
    ui.scrollBody->layout()->invalidate();
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    // Wide enough for the controls and for wrapped text to read well; as tall as everything,
    // or as the screen's free area allows (less room for the window frame), scrolling the rest.
    const bool hasContent = ui.content != nullptr && ui.content->parentWidget() == ui.scrollBody;
    const int readable = window.fontMetrics().averageCharWidth() * 64;
    const int bodyWidth = std::max(hasContent ? ui.content->sizeHint().width() : 0, readable);
    const int scrollBar = ui.scrollArea->verticalScrollBar()->sizeHint().width();
    constexpr int kFrameAllowance = 64;
    // On a small screen (or at a large scale) the window is no wider than the screen's free
    // area; what does not fit across then scrolls sideways rather than running off the screen.
    int widest = bodyWidth + scrollBar;
    if (screen != nullptr) {
        const QMargins margins = window.layout()->contentsMargins();
        widest = std::min(widest, screen->availableGeometry().width() - kFrameAllowance - margins.left() - margins.right());
    }
    ui.scrollArea->setMinimumWidth(std::max(widest, 0));
    const int bodyHeight = ui.scrollBody->layout()->hasHeightForWidth()
                               ? ui.scrollBody->layout()->totalHeightForWidth(bodyWidth)
                               : ui.scrollBody->sizeHint().height();
    // Measured with the scroll area exactly as tall as its body: its own size hint may still
    // count content that has left it (the basic program's, moved into the menu).
    ui.scrollArea->setMinimumHeight(bodyHeight);
    ui.scrollArea->setMaximumHeight(bodyHeight);
    window.layout()->invalidate();
    const int width = window.layout()->totalMinimumSize().width();
    int height = window.layout()->hasHeightForWidth() ? window.layout()->totalHeightForWidth(width)
                                                      : window.layout()->totalSizeHint().height();
    ui.scrollArea->setMaximumHeight(QWIDGETSIZE_MAX);
    // The scroll area may shrink below its body once the window's height is known.
    ui.scrollArea->setMinimumHeight(std::min(bodyHeight, 4 * window.fontMetrics().height()));
    int maxWidth = width;
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        height = std::min(height, area.height() - kFrameAllowance);
        maxWidth = std::min(width, area.width() - kFrameAllowance);
    }
    // A window on screen only grows, so that more text does not make it scroll at once.
    if (window.isVisible() && !evenWhileShown) {
        if (height <= window.height()) return;
        maxWidth = std::max(maxWidth, window.width());
    }
    if (fixedSize_) window.setFixedSize(maxWidth, height);
    else window.resize(maxWidth, height);
    // A window that grew stays on the screen where it was placed (centred while smaller, say).
    if (screen != nullptr && (window.isVisible() || window.testAttribute(Qt::WA_Moved))) {
        const QRect area = screen->availableGeometry();
        // Before it is shown the window has no frame yet; room is kept for one.
        const int frameRoom = window.isVisible() ? 0 : kFrameAllowance / 2;
        const QRect frame = window.frameGeometry().adjusted(0, 0, frameRoom, frameRoom);
        const int x = std::clamp(frame.x(), area.x(), std::max(area.x(), area.right() - frame.width()));
        const int y = std::clamp(frame.y(), area.y(), std::max(area.y(), area.bottom() - frame.height()));
        if (x != frame.x() || y != frame.y()) window.move(x, y);
    }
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
    hideTrayIconEntry_ = menu.addAction(QObject::tr("Hide tray icon"));
    hideTrayIconEntry_->setCheckable(true);
    hideTrayIconEntry_->setVisible(features.hideableTrayIcon);
    // Only where the window's content cannot sit in the menu (shown as fallback entries).
    decelerationMenu_ = addPresetMenu(QObject::tr("Deceleration"),
                                      {{50.0f, QObject::tr("Long glide (50)")},
                                       {100.0f, QObject::tr("Standard (100)")},
                                       {200.0f, QObject::tr("Short (200)")},
                                       {400.0f, QObject::tr("Very short (400)")}},
                                      hideTrayIconEntry_);
    pixelsMenu_ = addPresetMenu(QObject::tr("Pixels per wheel notch"),
                                {{5.0f, QObject::tr("5 px")},
                                 {10.0f, QObject::tr("10 px (standard)")},
                                 {20.0f, QObject::tr("20 px")},
                                 {40.0f, QObject::tr("40 px")}},
                                hideTrayIconEntry_);
    for (QMenu* presets : {decelerationMenu_, pixelsMenu_}) presets->menuAction()->setVisible(false);
    menu.addSeparator();
    settingsEntry_ = menu.addAction(QObject::tr("Settings…"));
    // Every deliverable whose menu shows a view of its own has a way to the whole window.
    settingsEntry_->setVisible(features.prefItemView == builds::PrefItemView::menuSettingsView);
    aboutEntry_ = menu.addAction(QObject::tr("About %1").arg(name));
    quitEntry_ = menu.addAction(QObject::tr("Quit %1").arg(name));
}

QMenu* QtInterface::addPresetMenu(const QString& title, const std::vector<std::pair<float, QString>>& presets,
                                  QAction* before) {
    auto* submenu = new QMenu(title, statusMenu_.get());
    auto* group = new QActionGroup(submenu);
    group->setExclusive(true);
    for (const auto& [value, text] : presets) {
        QAction* preset = submenu->addAction(text);
        preset->setCheckable(true);
        preset->setProperty(kPresetValue, static_cast<double>(value));
        group->addAction(preset);
    }
    statusMenu_->insertMenu(before, submenu);
    return submenu;
}

void QtInterface::showPresets() {
    if (defaults_ == nullptr) return;
    const std::pair<QMenu*, const char*> menus[] = {{decelerationMenu_, keys::decelerationSpeed},
                                                    {pixelsMenu_, keys::pixelsPerDetent}};
    for (const auto& [submenu, key] : menus) {
        const auto setting = std::find_if(numberSettings_.begin(), numberSettings_.end(),
                                          [wanted = key](const NumberSetting& one) { return std::string_view(one.key()) == wanted; });
        if (setting == numberSettings_.end()) continue;
        // The box shows what the program reads; a preset is checked only when it is that value.
        const double shown = setting->spinBox->value() * setting->scale;
        for (QAction* preset : submenu->actions()) {
            const QSignalBlocker blocker(preset);
            preset->setChecked(std::abs(preset->property(kPresetValue).toDouble() - shown) < 1e-3);
        }
    }
}

QAbstractButton& QtInterface::startAtLoginSwitch() { return *settingsUi_->startAtLogin; }
QAbstractButton& QtInterface::hideTrayIconSwitch() { return *settingsUi_->hideTrayIcon; }
QAbstractButton& QtInterface::aboutButton() { return *settingsUi_->aboutButton; }
QAbstractButton& QtInterface::quitButton() { return *settingsUi_->quitButton; }

void QtInterface::bindSettings(platform::SettingsStore& defaults) {
    defaults_ = &defaults;
    auto& ui = *settingsUi_;
    const auto table = [](const char* key) { return settings::findSetting(key); };
    boolSettings_ = {
        {table(keys::invertScrolling), {ui.invertScrolling, inertiaUi_->invertSwitch}, {invertEntry_}},
        {table(keys::useInertialScrolling), {ui.useInertialScrolling, inertiaUi_->momentumSwitch}, {momentumEntry_}},
    };
    if (ui.invertTouchpadScrolling->isVisibleTo(settingsWindow_.get()))
        boolSettings_.push_back({table(keys::invertTouchpadScrolling), {ui.invertTouchpadScrolling}, {}});
    numberSettings_ = {
        {table(keys::decelerationSpeed), 1.0, ui.decelerationSpeed, false},
        {table(keys::pixelsPerDetent), 1.0, ui.pixelsPerDetent, true},
        {table(keys::wheelAcceleration), 1.0, ui.wheelAcceleration, false},
    };
    if (ui.onlyAddInertiaInSameWindow->isVisibleTo(settingsWindow_.get()))
        boolSettings_.push_back({table(keys::onlyAddInertiaInSameWindow), {ui.onlyAddInertiaInSameWindow}, {}});
    if (ui.useCompatibilityMode->isVisibleTo(settingsWindow_.get()))
        boolSettings_.push_back({table(keys::useCompatibilityMode), {ui.useCompatibilityMode}, {}});
    if (ui.holdGroup->isVisibleTo(settingsWindow_.get())) {
        boolSettings_.push_back({table(keys::holdAndScrollEnabled), {ui.holdAndScrollEnabled}, {}});
        boolSettings_.push_back({table(keys::blurBehindPopup), {ui.blurBehindPopup}, {}});
        // Stored in tenths of a second, shown in seconds.
        numberSettings_.push_back({table(keys::holdAndScrollDelay), 10.0, ui.holdAndScrollDelay, false});
        numberSettings_.push_back({table(keys::holdAndScrollSpeed), 1.0, ui.holdAndScrollSpeed, false});
    }
    for (const NumberSetting& setting : numberSettings_) applyRange(*setting.spinBox, *setting.setting, setting.scale);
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
            defaults_->setFloat(static_cast<float>(value * setting.scale), setting.key());
            defaults_->synchronize();
            showPresets();
        });
    }
    const std::pair<QMenu*, const char*> menus[] = {{decelerationMenu_, keys::decelerationSpeed},
                                                    {pixelsMenu_, keys::pixelsPerDetent}};
    for (const auto& [submenu, key] : menus) {
        QObject::connect(submenu, &QMenu::triggered, submenu, [this, settingKey = key](QAction* preset) {
            defaults_->setFloat(static_cast<float>(preset->property(kPresetValue).toDouble()), settingKey);
            defaults_->synchronize();
            showStoredValues();
        });
    }
}

void QtInterface::writeBool(const BoolSetting& setting, bool value) {
    defaults_->setBool(value, setting.key());
    defaults_->synchronize();
    // The other controls of the same key follow without writing again, and so do the switches
    // of keys without a value that take this one's.
    showBool(setting, value);
    for (const BoolSetting& other : boolSettings_)
        if (other.setting->absentFollows != nullptr && std::string_view(other.setting->absentFollows) == setting.key())
            showBool(other, effectiveBool(*other.setting));
}

bool QtInterface::effectiveBool(const settings::Setting& setting) const {
    // As the program reads it: absent, a key that follows another takes that one's value.
    return settings::effectiveFlag(setting, [this](std::string_view key) -> std::optional<bool> {
        if (!defaults_->has(key)) return std::nullopt;
        return defaults_->readBool(key);
    });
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
    for (const BoolSetting& setting : boolSettings_) showBool(setting, effectiveBool(*setting.setting));
    for (const NumberSetting& setting : numberSettings_) {
        float value = defaults_->has(setting.key()) ? defaults_->readFloat(setting.key()) : setting.absentValue();
        if (setting.positiveOnly && !(std::isfinite(value) && value > 0.0f)) value = setting.absentValue();
        const QSignalBlocker blocker(setting.spinBox);
        setting.spinBox->setValue(static_cast<double>(value) / setting.scale);
    }
    showPresets();
    for (const auto& showStored : partsShowingStored_) showStored();
}

}  // namespace coastwheel::linux_qt
