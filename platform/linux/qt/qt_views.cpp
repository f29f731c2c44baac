#include "platform/linux/qt/qt_views.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace coastwheel::linux_qt {
namespace {

int pixels(double value) {
    // Widget geometry is whole pixels; values beyond what a screen holds are clamped.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -1.0e6, 1.0e6)));
}

}  // namespace

double primaryScreenBottom() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 0.0;
    const QRect geometry = screen->geometry();
    // Summed by hand because QRect::bottom() is one less: a screen at y 0 with height 1080 ends at
    // 1080 here, not 1079.
    return static_cast<double>(geometry.y()) + static_cast<double>(geometry.height());
}

// Callers check widget_ for null first. A window that has a parent is still placed on the screen,
// so it is measured against the screen.
double QtView::containerHeight() const {
    if (widget_->parentWidget() != nullptr && !widget_->isWindow()) return widget_->parentWidget()->height();
    return primaryScreenBottom();
}

platform::Rect QtView::frame() const {
    if (widget_ == nullptr) return {};
    const QRect geometry = widget_->geometry();
    const double height = geometry.height();
    return {static_cast<double>(geometry.x()), flippedY(geometry.y(), height, containerHeight()),
            static_cast<double>(geometry.width()), height};
}

void QtView::setFrame(platform::Rect frame) {
    if (widget_ == nullptr) return;
    // A negative size is an empty view, as a frame of negative size draws nothing.
    const int width = std::max(0, pixels(frame.width));
    const int height = std::max(0, pixels(frame.height));
    // Uses the rounded height, so the lower edge stays put: in a parent 100 high, y 10 and height
    // 20.6 give height 21 and top 69, ending at 90.
    const double top = flippedY(frame.y, static_cast<double>(height), containerHeight());
    widget_->setGeometry(pixels(frame.x), pixels(top), width, height);
}

// Keeps the lower left corner, so a taller view grows upwards: in a parent 100 high, y 10 and
// height 20 put the top at 70, and height 50 moves it to 40.
void QtView::setFrameSize(double width, double height) {
    const platform::Rect current = frame();
    setFrame({current.x, current.y, width, height});
}

bool CloseOnEscape::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        window_->close();
        // True stops the event here, so the window does not handle the same key press again.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

WheelOnlyWithFocus::WheelOnlyWithFocus(QWidget* window) : QObject(window), window_(window) { guardControls(); }

void WheelOnlyWithFocus::guardControls() {
    for (QWidget* control : window_->findChildren<QWidget*>()) {
        const bool valueControl = qobject_cast<QAbstractSpinBox*>(control) != nullptr ||
                                  qobject_cast<QComboBox*>(control) != nullptr ||
                                  (qobject_cast<QAbstractSlider*>(control) != nullptr && qobject_cast<QScrollBar*>(control) == nullptr);
        if (!valueControl) continue;
        // A click or Tab still gives the focus; a wheel does not.
        if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
        control->removeEventFilter(this);
        control->installEventFilter(this);
    }
}

bool WheelOnlyWithFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
    auto* control = qobject_cast<QWidget*>(watched);
    if (control == nullptr || control->hasFocus()) return QObject::eventFilter(watched, event);
    // The scroll area that holds the control gets the wheel; Qt itself hands a wheel on to
    // the parents only for events from the window system, and not past a window.
    QWidget* holder = control->parentWidget();
    while (holder != nullptr && qobject_cast<QAbstractScrollArea*>(holder) == nullptr && !holder->isWindow())
        holder = holder->parentWidget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(holder); area != nullptr && area->viewport() != nullptr) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        const QPointF local = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent handedOn(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                             wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &handedOn);
        return true;
    }
    // Elsewhere (a menu, say) the wheel goes on to the parents unused.
    event->ignore();
    return true;
}

bool QtWindow::isVisible() const { return window_ != nullptr && window_->isVisible(); }

void QtWindow::center() {
    if (window_ == nullptr) return;
    const QScreen* screen = window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // A size the program gave the window stands; else the one its layout prefers.
    if (!window_->isVisible() && !window_->testAttribute(Qt::WA_Resized)) window_->adjustSize();
    const QRect area = screen->availableGeometry();
    const QSize size = window_->frameGeometry().size();
    // The area's own offset counts: an 800 by 600 window in a 1920 by 1040 area at (0, 40) goes to
    // (560, 260).
    window_->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void QtWindow::showInFront() {
    if (window_ == nullptr) return;
    // The hook runs only when the window is about to appear; a call on one already open just
    // brings it forward.
    if (!window_->isVisible() && beforeShow_) beforeShow_();
    // show() alone would leave a minimised window minimised.
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtTextField::setText(const std::string& text) {
    if (label_ == nullptr) return;
    label_->setText(QString::fromStdString(text));
}

QtApplication::QtApplication(AboutText about) : about_(std::move(about)) {}

// The panel has no parent to delete it. Before the first showing the pointer is null and this does
// nothing.
QtApplication::~QtApplication() { delete panel_; }

void QtApplication::activate() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Popups and tool windows never take the focus; only real windows and dialogs are activated.
        if (!window->isVisible() || (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog)) continue;
        window->activateWindow();
    }
}

void QtApplication::showAboutPanel() {
    if (panel_ == nullptr) {
        // The texts go into rich text, so they are escaped lest a "<" be read as a tag. Passing
        // them in one arg() call keeps a "%2" inside a name from being replaced.
        panel_ = new QMessageBox(QMessageBox::NoIcon, QObject::tr("About %1").arg(about_.name),
                                 QStringLiteral("<h3>%1</h3><p>Version %2</p><p>%3</p>")
                                     .arg(about_.name.toHtmlEscaped(), about_.version.toHtmlEscaped(),
                                          about_.credits.toHtmlEscaped()),
                                 QMessageBox::Close);
        panel_->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        panel_->setModal(false);
        // Closing it only hides it: the next call shows the same panel.
        panel_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace coastwheel::linux_qt
