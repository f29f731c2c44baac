#include "platform/linux/qt/layer_menu.hpp"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#ifdef COASTWHEEL_LAYER_SHELL
#include <LayerShellQt/Window>

#include "platform/linux/session/wayland_globals.hpp"
#endif

namespace coastwheel::linux_qt {

#ifdef COASTWHEEL_LAYER_SHELL
namespace {

/// Where the menu keeps whether it had the keyboard since it opened.
constexpr const char* kHadFocus = "coastwheelLayerMenuHadFocus";

bool layerShellOffered() {
    static const bool offered =
        linux_platform::compositorOffersLayerShell(linux_platform::SessionEnvironment::fromProcess());
    return offered;
}

/// A layer surface is not told of clicks elsewhere as a popup is: once the menu had the keyboard
/// (a click in it), the keyboard going elsewhere closes it.
void closeWhenTheKeyboardLeaves(QMenu& menu) {
    if (menu.property(kHadFocus).isValid()) return;
    menu.setProperty(kHadFocus, false);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &menu, [&menu](QWindow* focus) {
        if (!menu.isVisible()) return;
        if (focus != nullptr && focus == menu.windowHandle()) {
            menu.setProperty(kHadFocus, true);
            return;
        }
        if (menu.property(kHadFocus).toBool()) menu.hide();
    });
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { menu.setProperty(kHadFocus, false); });
}

}  // namespace
#endif

bool popUpAsLayerSurface(QMenu& menu, QPoint point) {
#ifdef COASTWHEEL_LAYER_SHELL
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !layerShellOffered()) return false;
    if (menu.isVisible()) {
        menu.hide();
        return true;
    }
    QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    // The native window, before it is shown, so that it becomes a layer surface.
    menu.winId();
    auto* layer = LayerShellQt::Window::get(menu.windowHandle());
    if (layer == nullptr) return false;
    closeWhenTheKeyboardLeaves(menu);
    const QRect output = screen->geometry();
    const QSize size = menu.sizeHint();
    // On the output: at the right or bottom edge it opens leftwards or upwards of the point.
    int left = point.x() - output.x();
    int top = point.y() - output.y();
    if (left + size.width() > output.width()) left = std::max(0, left - size.width());
    if (top + size.height() > output.height()) top = std::max(0, top - size.height());
    layer->setScope(QStringLiteral("coastwheel-menu"));
    // Above windows and panels; the keyboard once it is clicked, as a menu's arrows and Esc want.
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityOnDemand);
    layer->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop | LayerShellQt::Window::AnchorLeft));
    // Measured from the output's edge, as the panel's point is, not from the panel's own edge.
    layer->setExclusiveZone(-1);
    layer->setMargins(QMargins(left, top, 0, 0));
    layer->setScreenConfiguration(LayerShellQt::Window::ScreenFromQWindow);
    menu.windowHandle()->setScreen(screen);
    menu.popup(point);
    return true;
#else
    static_cast<void>(menu);
    static_cast<void>(point);
    return false;
#endif
}

}  // namespace coastwheel::linux_qt
