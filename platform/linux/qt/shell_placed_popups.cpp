#include "platform/linux/qt/shell_placed_popups.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/linux/qt/qt_popup.hpp"

namespace coastwheel::linux_qt {

ShellPlacedPopups::ShellPlacedPopups(QString title, QObject* parent) : QObject(parent), title_(std::move(title)) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool ShellPlacedPopups::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped, so the title is there at once.
    if (event->type() != QEvent::Show) return false;
    auto* bubble = dynamic_cast<PopupBubble*>(watched);
    if (bubble == nullptr || !bubble->isWindow()) return false;
    if (bubble->windowTitle() != title_) bubble->setWindowTitle(title_);
    QWindow* window = bubble->windowHandle();
    if (window == nullptr || window->property("coastwheelHidesFadedOut").toBool()) return false;
    window->setProperty("coastwheelHidesFadedOut", true);
    QPointer<QWidget> shown(bubble);
    // Drawn at the window's opacity, which Wayland itself cannot apply.
    auto* fade = new QGraphicsOpacityEffect(bubble);
    fade->setOpacity(window->opacity());
    bubble->setGraphicsEffect(fade);
    QObject::connect(window, &QWindow::opacityChanged, bubble, [shown, fade](qreal opacity) {
        fade->setOpacity(opacity);
        if (shown && opacity <= 0.0 && shown->isVisible()) shown->hide();
    });
    return false;
}

}  // namespace coastwheel::linux_qt
