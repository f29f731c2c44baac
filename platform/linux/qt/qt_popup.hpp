#pragma once
// The hold popup as a Qt window: frameless, translucent, click-through and never focused, on
// every desktop, drawing the rounded bubble around its content view.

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
    PopupBubble(const platform::PopupSettings& settings, int margin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::PopupSettings settings_;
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
    /// Global, origin at the primary screen's bottom left.
    platform::Rect frame() const override;
    void setFrameOrigin(platform::Point origin) override;
    void bringToFront() override;
    void setOpacity(double alpha) override;
    void fadeTo(double alpha) override;

    QWidget& window() { return *bubble_; }
    bool fading() const { return animation_.state() == QAbstractAnimation::Running; }

private:
    void opacityChanged(double alpha);
    /// On X11: every desktop, out of the task bar and pager. Needs the native window.
    void joinAllDesktops();

    std::unique_ptr<PopupBubble> bubble_;
    QPropertyAnimation animation_;
    std::atomic<double> alpha_{1.0};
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

/// Pushes pending requests of Qt's X11 connection to the server; nothing elsewhere.
void flushWindowSystem();

}  // namespace coastwheel::linux_qt
