#include "platform/linux/qt/qt_popup.hpp"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "platform/linux/qt/qt_views.hpp"

#ifdef COASTWHEEL_LAYER_SHELL
#include <LayerShellQt/Window>

#include "platform/linux/session/wayland_globals.hpp"
#endif

namespace coastwheel::linux_qt {
namespace {

// Null without an application object or when Qt runs on another platform, such as Wayland; callers
// test for that first. The connection belongs to Qt and must not be closed here.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's answer, so each call costs a round trip. The 0 has the server create the
// atom if it does not know the name yet. A failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    // xcb allocates the reply with malloc and leaves it to the caller to free.
    std::free(reply);
    return result;
}

Qt::WindowFlags popupFlags(const platform::PopupSettings& settings) {
    // Bypassing the window manager keeps it out of window lists and task bars, on every
    // desktop, and never focused; Tool keeps Qt from treating it as a main window.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                            Qt::WindowDoesNotAcceptFocus;
    if (!settings.hasShadow) flags |= Qt::NoDropShadowWindowHint;
    if (settings.ignoresMouseEvents) flags |= Qt::WindowTransparentForInput;
    return flags;
}

// The clamp comes first so that the cast to int cannot overflow: 5.0e9 becomes 1000000. Halves
// round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int roundedPixels(double value) { return static_cast<int>(std::lround(std::clamp(value, -1.0e6, 1.0e6))); }

/// The screen under the pointer (where the user is working), else the primary one.
const QScreen* screenInUse() {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

platform::Rect screenFrame(const QScreen* screen) {
    if (screen == nullptr) return {};
    const QRect geometry = screen->geometry();
    const double height = geometry.height();
    return {static_cast<double>(geometry.x()), flippedY(geometry.y(), height, primaryScreenBottom()),
            static_cast<double>(geometry.width()), height};
}

#ifdef COASTWHEEL_LAYER_SHELL
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

/// Whether the compositor offers layer-shell: GNOME does not, and there a popup made a layer
/// surface would be neither placed nor faded as one. Asked once, as the compositor stays.
bool compositorHasLayerShell() {
    static const bool offered =
        linux_platform::compositorOffersLayerShell(linux_platform::SessionEnvironment::fromProcess());
    return offered;
}
#endif

}  // namespace

void flushWindowSystem() {
    if (xcb_connection_t* connection = x11Connection()) xcb_flush(connection);
}

PopupBubble::PopupBubble(const platform::PopupSettings& settings, int margin)
    : QWidget(nullptr, popupFlags(settings)), settings_(settings) {
    // Gives the window an alpha channel; without it the corners outside the rounded shape would be
    // filled in.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents, settings.ignoresMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setContentsMargins(margin, margin, margin, margin);
}

void PopupBubble::setPaintedOpacity(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == paintedOpacity_) return;
    paintedOpacity_ = alpha;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(child);
            child->setGraphicsEffect(effect);
        }
        effect->setOpacity(alpha);
    }
    update();
}

void PopupBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(paintedOpacity_);
    const auto& fill = settings_.backgroundColor;
    painter.setBrush(QColor::fromRgbF(static_cast<float>(fill.red), static_cast<float>(fill.green),
                                      static_cast<float>(fill.blue), static_cast<float>(fill.alpha)));
    const double border = std::max(0.0, settings_.borderWidth);
    if (border > 0.0) {
        painter.setPen(QPen(QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.3f), border));
    } else {
        painter.setPen(Qt::NoPen);
    }
    const double inset = border / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), settings_.cornerRadius,
                            settings_.cornerRadius);
}

QtPopupWindow::QtPopupWindow(const platform::PopupSettings& settings)
    : bubble_(std::make_unique<PopupBubble>(settings, kMargin)), animation_(nullptr, "windowOpacity") {
    QSize content(0, 0);
    if (auto* view = dynamic_cast<QtView*>(settings.contentView); view != nullptr && view->widget() != nullptr) {
        QWidget* widget = view->widget();
        content = widget->size();
        widget->setParent(bubble_.get());
        widget->move(kMargin, kMargin);
        widget->show();
    }
    bubble_->setFixedSize(content + QSize(2 * kMargin, 2 * kMargin));
    animation_.setTargetObject(bubble_.get());
    animation_.setDuration(static_cast<int>(kFadeDuration.count()));
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, bubble_.get(),
                     [this](const QVariant& value) { opacityChanged(value.toDouble()); });
    // The native window exists from here on, so X11 properties can be set on it.
    bubble_->winId();
    layerSurface_ = becomeLayerSurface();
    if (settings.collectionBehavior == platform::CollectionBehavior::canJoinAllSpaces) joinAllDesktops();
}

bool QtPopupWindow::becomeLayerSurface() {
#ifdef COASTWHEEL_LAYER_SHELL
    if (!onWayland() || bubble_->windowHandle() == nullptr || !compositorHasLayerShell()) return false;
    auto* layer = LayerShellQt::Window::get(bubble_->windowHandle());
    if (layer == nullptr) return false;
    layer->setScope(QStringLiteral("coastwheel-hold-popup"));
    // Above every window, full-screen ones included, and never given the keyboard; Qt gives it
    // an empty input region (click-through).
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityNone);
    // Anchored to the bottom edge alone, the compositor centres it horizontally.
    layer->setAnchors(LayerShellQt::Window::AnchorBottom);
    // Measured from the output's edge, not from the top of a panel there.
    layer->setExclusiveZone(-1);
    // Qt under Wayland does not know where the pointer is; the compositor's output in use is
    // the one that holds it (sway's focused output, KWin's active one).
    layer->setScreenConfiguration(LayerShellQt::Window::ScreenFromCompositor);
    // Where the compositor takes the surface away (its output is gone) the window is closed,
    // that is hidden, so that the next show makes it anew.
    layer->setCloseOnDismissed(true);
    return true;
#else
    return false;
#endif
}

// Members go in reverse order, alpha_ before the animation, so the fade is ended while its handler
// can still store a value.
QtPopupWindow::~QtPopupWindow() { animation_.stop(); }

void QtPopupWindow::joinAllDesktops() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) return;
    const auto window = static_cast<xcb_window_t>(bubble_->winId());
    const std::uint32_t allDesktops = 0xFFFFFFFFu;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const std::array<xcb_atom_t, 3> states{atom(connection, "_NET_WM_STATE_STICKY"),
                                           atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                           atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // Replace mode sets the whole list, so states already on the window are dropped unless they
    // are among these three.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(states.size()), states.data());
    // No reply is awaited after the last request, so it has to be pushed out here.
    xcb_flush(connection);
}

platform::Rect QtPopupWindow::frame() const {
    const QRect geometry = bubble_->geometry();
    const double height = geometry.height();
    return {static_cast<double>(geometry.x()), flippedY(geometry.y(), height, primaryScreenBottom()),
            static_cast<double>(geometry.width()), height};
}

void QtPopupWindow::setFrameOrigin(platform::Point origin) {
#ifdef COASTWHEEL_LAYER_SHELL
    if (layerSurface_) {
        const int above = std::max(0, roundedPixels(origin.y - screenFrame(screenInUse()).y));
        LayerShellQt::Window::get(bubble_->windowHandle())->setMargins(QMargins(0, 0, 0, above));
        return;
    }
#endif
    const double top = flippedY(origin.y, bubble_->height(), primaryScreenBottom());
    const QRect target(QPoint(roundedPixels(origin.x), roundedPixels(top)), bubble_->size());
    // The window goes to the screen of its new place first. Qt (6.8 at least) moves a shown
    // window to another screen at once but takes the widget's own geometry along only when the
    // window system's answer is handled: until then the widget would report the old place, and
    // a move back there would be taken for no move at all.
    QWindow* native = bubble_->windowHandle();
    QScreen* screen = QGuiApplication::screenAt(target.center());
    if (native != nullptr && screen != nullptr && native->screen() != screen) native->setScreen(screen);
    bubble_->move(target.topLeft());
}

void QtPopupWindow::bringToFront() {
    // A layer surface that was hidden at the end of its fade is made anew here, on the
    // compositor's output in use now.
    bubble_->show();
    bubble_->raise();
    flushWindowSystem();
}

void QtPopupWindow::opacityChanged(double alpha) {
    alpha_.store(alpha, std::memory_order_release);
    if (layerSurface_) {
        // Wayland has no window opacity: the fade is drawn, and a popup faded out is unmapped so
        // that nothing of it stays on the output.
        bubble_->setPaintedOpacity(alpha);
        if (alpha <= 0.0) bubble_->hide();
        return;
    }
    // Qt's xcb backend holds opacity changes until its connection is flushed; without this the
    // fade would jump from 1 to 0 at its end.
    flushWindowSystem();
}

void QtPopupWindow::setOpacity(double alpha) {
    // A fade still running would overwrite the new value at its next step.
    animation_.stop();
    bubble_->setWindowOpacity(alpha);
    // Reads the value back because Qt limits it to 0 to 1: asking for 1.5 stores 1.0.
    opacityChanged(bubble_->windowOpacity());
}

void QtPopupWindow::fadeTo(double alpha) {
    animation_.stop();
    // Starting from the present opacity lets a new fade take over a running one without a jump. A
    // fade to 0 leaves the window shown, only fully transparent.
    animation_.setStartValue(bubble_->windowOpacity());
    animation_.setEndValue(alpha);
    animation_.start();
}

platform::PopupWindow* QtPopups::createPopup(const platform::PopupSettings& settings) {
    if (qGuiApp == nullptr) return nullptr;
    // The list owns the popup, so callers must not delete it. Each one is allocated separately, so
    // earlier pointers stay valid when the list grows.
    popups_.push_back(std::make_unique<QtPopupWindow>(settings));
    return popups_.back().get();
}

platform::Rect QtPopups::activeScreenFrame() const { return screenFrame(screenInUse()); }

void QtPopups::blurBehind(platform::PopupWindow& window, float) {
    auto* popup = dynamic_cast<QtPopupWindow*>(&window);
    xcb_connection_t* connection = x11Connection();
    if (popup == nullptr || connection == nullptr) return;
    // An empty region asks for the whole window.
    const auto native = static_cast<xcb_window_t>(popup->window().winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, atom(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION"),
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
}

}  // namespace coastwheel::linux_qt
