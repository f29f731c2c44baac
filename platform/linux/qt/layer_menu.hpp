#pragma once
// A menu opened from a panel's icon under Wayland. Qt places a menu only next to a window of its
// own there, so a menu that a panel (swaybar) asks for would be a window of its own, which the
// compositor places as it likes (tiled over the output, or in its middle). Where the compositor
// offers layer-shell, the menu is a layer surface at the point the panel gave instead.

#include <QPoint>

class QMenu;

namespace coastwheel::linux_qt {

/// Opens `menu` as a layer surface with its corner at `point` (the desktop's coordinates), kept
/// on the output that holds the point; open already, it is closed (a second click on the icon).
/// False where this cannot be done (not Wayland, no layer-shell, a build without LayerShellQt):
/// the caller pops the menu up as usual.
bool popUpAsLayerSurface(QMenu& menu, QPoint point);

}  // namespace coastwheel::linux_qt
