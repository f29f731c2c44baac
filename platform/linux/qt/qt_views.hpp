#pragma once
// Qt Widgets behind the controller's window, view, text field and application objects.
//
// Frames follow the popup rules' convention: a view's frame is in its parent's coordinates
// with the origin at the parent's bottom left, y up; a top-level widget's frame is global, with
// the origin at the primary screen's bottom left. Qt counts from the top left, so each
// conversion flips y against the height of what contains the widget.

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/application.hpp"
#include "platform/popup.hpp"

namespace coastwheel::linux_qt {

/// The y of a rectangle of that height measured from the other edge of a container of that
/// height. Its own inverse.
constexpr double flippedY(double y, double height, double containerHeight) { return containerHeight - (y + height); }

/// The height against which a top-level widget's y is flipped: the primary screen's bottom
/// edge in Qt's global coordinates; 0 without a screen.
double primaryScreenBottom();

/// A widget as a view. A widget that is gone has an empty frame and ignores changes.
class QtView final : public platform::View {
public:
    explicit QtView(QWidget* widget) : widget_(widget) {}
    platform::Rect frame() const override;
    void setFrame(platform::Rect frame) override;
    /// The origin (bottom left) stays where it is, so the top edge moves in Qt's terms.
    void setFrameSize(double width, double height) override;
    QWidget* widget() const { return widget_; }

private:
    double containerHeight() const;
    QPointer<QWidget> widget_;
};

/// Calls back each time the watched widget is shown; a child of that widget, so it goes with it.
class OnShow final : public QObject {
public:
    OnShow(QObject* watched, std::function<void()> shown) : QObject(watched), shown_(std::move(shown)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) shown_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> shown_;
};

/// Closes the watched window on Esc, as a dialog does: a key its focused control leaves alone
/// comes up to the window. A child of that window, so it goes with it.
class CloseOnEscape final : public QObject {
public:
    explicit CloseOnEscape(QWidget* window) : QObject(window), window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

/// Lets a value control (spin box, combo box, slider) take the wheel only while it has the
/// focus: a wheel turned over it otherwise goes on to what holds it, so the window scrolls and
/// no setting changes under a pointer that was only passing. A child of the window.
class WheelOnlyWithFocus final : public QObject {
public:
    explicit WheelOnlyWithFocus(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Guards every value control in the window (scroll bars excepted) and keeps the wheel
    /// from giving them the focus. Call again after controls are added.
    void guardControls();

private:
    QWidget* window_;
};

/// The settings window. Closing it only hides it: the program goes on in the tray.
class QtWindow final : public platform::Window {
public:
    /// `content` is the widget filling the window; the window keeps both alive by Qt's parentage.
    QtWindow(QWidget* window, QWidget* content) : window_(window), content_(content) {}
    bool isVisible() const override;
    /// Centres on the primary screen's available area at the window's present or preferred
    /// size; it stays hidden if it was.
    void center() override;
    void showInFront() override;
    /// The content widget; null when it is gone.
    platform::View* contentView() override { return content_.widget() != nullptr ? &content_ : nullptr; }
    QWidget* widget() const { return window_; }
    /// Runs each time before a hidden window is shown (to size it for what it holds now).
    void setBeforeShow(std::function<void()> beforeShow) { beforeShow_ = std::move(beforeShow); }

private:
    QPointer<QWidget> window_;
    QtView content_;
    std::function<void()> beforeShow_;
};

class QtTextField final : public platform::TextField {
public:
    explicit QtTextField(QLabel* label) : label_(label) {}
    void setText(const std::string& text) override;

private:
    QPointer<QLabel> label_;
};

/// What the about panel says.
struct AboutText {
    QString name;
    QString version;
    QString credits;
};

class QtApplication final : public platform::Application {
public:
    explicit QtApplication(AboutText about);
    ~QtApplication() override;
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;
    /// Asks the window manager to activate our visible windows (X11 honours the request also
    /// while another program is active); without a visible window there is nothing to do.
    void activate() override;
    /// Shows the about panel without blocking the tray: one panel, brought forward again on
    /// each call.
    void showAboutPanel() override;
    /// The panel once it has been shown; null before.
    QMessageBox* aboutPanel() const { return panel_; }

private:
    AboutText about_;
    QPointer<QMessageBox> panel_;
};

}  // namespace coastwheel::linux_qt
