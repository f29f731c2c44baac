// The window under a point and the pointer's position, as the old extension for GNOME 42–44
// answers them, on the same interface: Coastwheel has one GNOME back end for both. A window is
// told by its number and application, never its title (interface 1 told the title).
import Meta from 'gi://Meta';

export const OBJECT_PATH = '/org/coastwheel/WindowLookup';
export const INTERFACE_XML = `
<node>
  <interface name="org.coastwheel.WindowLookup2">
    <method name="WindowAt">
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="u" direction="out" name="number"/>
      <arg type="s" direction="out" name="application"/>
    </method>
    <method name="Pointer">
      <arg type="d" direction="out" name="x"/>
      <arg type="d" direction="out" name="y"/>
    </method>
  </interface>
</node>`;

// Windows that a scroll can reach: shown on the active workspace, not minimised, not the
// desktop's own surfaces, and not click-through override-redirect windows (popups, menus).
function reachable(window, workspace) {
    if (!window || window.minimized || window.is_override_redirect())
        return false;
    const type = window.get_window_type();
    if (type === Meta.WindowType.DESKTOP || type === Meta.WindowType.DOCK)
        return false;
    return window.showing_on_its_workspace() && window.located_on_workspace(workspace);
}

export function windowAt(x, y, skipped = () => false) {
    const workspace = global.workspace_manager.get_active_workspace();
    // Bottom to top: the last window that holds the point is the one seen there.
    const actors = global.get_window_actors();
    for (let i = actors.length - 1; i >= 0; --i) {
        if (!actors[i].visible)
            continue;
        const window = actors[i].get_meta_window();
        if (!reachable(window, workspace) || skipped(window))
            continue;
        const frame = window.get_frame_rect();
        if (x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height)
            return [window.get_stable_sequence(), window.get_wm_class() || ''];
    }
    return [0, ''];
}
