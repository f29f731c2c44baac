#pragma once
// The hold popup's windows as a Wayland client of GNOME Shell, where our extension places them
// (gnome_shell_popup_placement.hpp): each carries the title the extension knows them by. Wayland
// has no window opacity, so the window's opacity is drawn (an opacity effect over the whole
// bubble), and one faded out is hidden, as a popup at 0 would still take its place on the
// screen. The next show maps it anew, and the extension places it on the monitor in use then.

#include <QObject>
#include <QString>

namespace coastwheel::linux_qt {

class ShellPlacedPopups final : public QObject {
public:
    /// Watches every window of the application (an event filter on it); `title` is the one the
    /// extension was given.
    explicit ShellPlacedPopups(QString title, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString title_;
};

}  // namespace coastwheel::linux_qt
