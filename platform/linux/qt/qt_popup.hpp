#pragma once
// The hold popup as a Qt window: frameless, translucent, click-through and never focused, on
// every desktop, drawing the rounded bubble around its content view. On a Wayland compositor
// with layer-shell it is a layer surface on the overlay layer, which the compositor anchors at
// the bottom centre of the output in use; elsewhere a window placed at its global position.

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/popup.hpp"

namespace coastwheel::linux_qt {

/// The window that draws the bubble. Its size follows the content view plus the margin.
class PopupBubble final : public QWidget {
public:
    /// `translucent` false: no compositor blends the window with what is below it, so the
    /// bubble is drawn opaque and its rounded outline is the window's shape.
    PopupBubble(const platform::PopupSettings& settings, int margin, bool translucent);
    bool translucent() const { return translucent_; }
    /// What the bubble's colour is laid over where nothing shows through.
    static QColor opaqueBackdrop() { return {128, 128, 128}; }
    /// Without translucency, makes the rounded outline at the present size the window's shape.
    void shapeToOutline();

    /// Where the window system cannot make a window translucent (Wayland has no window opacity),
    /// the bubble and its content are drawn with this opacity instead.
    void setPaintedOpacity(double alpha);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF outline() const;
    platform::PopupSettings settings_;
    bool translucent_;
    double paintedOpacity_ = 1.0;
};

class QtPopupWindow final : public platform::PopupWindow {
public:
    /// Space between the bubble's edge and the content view, on each side.
    static constexpr int kMargin = 20;
    /// The fade's length, Qt's own default for a property animation.
    static constexpr std::chrono::milliseconds kFadeDuration{250};

    /// Moves the content view's widget (a QtView) into the bubble; without one the bubble is
    /// empty, margin only.
    explicit QtPopupWindow(const platform::PopupSettings& settings);
    ~QtPopupWindow() override;
    QtPopupWindow(const QtPopupWindow&) = delete;
    QtPopupWindow& operator=(const QtPopupWindow&) = delete;

    /// Kept by every opacity change, the fade's steps included, so the tap thread reads it
    /// without touching Qt.
    double opacity() const override { return alpha_.load(std::memory_order_acquire); }
    /// Global, origin at the primary screen's bottom left. As a layer surface only the size is
    /// known: the compositor does not tell where it put it.
    platform::Rect frame() const override;
    /// As a layer surface, only the height above the bottom of its screen counts: the compositor
    /// centres it on the output in use.
    void setFrameOrigin(platform::Point origin) override;
    void bringToFront() override;
    void setOpacity(double alpha) override;
    void fadeTo(double alpha) override;

    QWidget& window() { return *bubble_; }
    /// Whether the popup is a layer surface of the compositor (Wayland with layer-shell).
    bool layerSurface() const { return layerSurface_; }
    bool fading() const { return animation_.state() == QAbstractAnimation::Running; }
    /// Whether the window is blended with what is below it (a compositor runs, or Wayland).
    bool translucent() const { return bubble_->translucent(); }

private:
    void opacityChanged(double alpha);
    /// On X11: every desktop, out of the task bar and pager. Needs the native window.
    void joinAllDesktops();
    /// On Wayland with layer-shell: makes the native window, not yet shown, a layer surface.
    bool becomeLayerSurface();

    std::unique_ptr<PopupBubble> bubble_;
    QPropertyAnimation animation_;
    std::atomic<double> alpha_{1.0};
    bool layerSurface_ = false;
};

class QtPopups final : public platform::PopupServices {
public:
    platform::PopupWindow* createPopup(const platform::PopupSettings& settings) override;
    /// The screen under the pointer (where the user is working), else the primary one.
    platform::Rect activeScreenFrame() const override;
    /// Sets `_KDE_NET_WM_BLUR_BEHIND_REGION` for the whole window on X11; compositors that
    /// know it (KWin, picom) blur with their own strength, so the radius is a wish. Elsewhere,
    /// and without such a compositor, the popup stays unblurred.
    void blurBehind(platform::PopupWindow& window, float radius) override;

private:
    std::vector<std::unique_ptr<QtPopupWindow>> popups_;
};

/// Whether windows can be see-through: on X11 only while a compositing manager owns the
/// screen's _NET_WM_CM_S<n> selection; on the other platforms always.
bool windowsCanBeTranslucent();

/// Pushes pending requests of Qt's X11 connection to the server; nothing elsewhere.
void flushWindowSystem();

}  // namespace coastwheel::linux_qt
