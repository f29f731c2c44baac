// Answers Coastwheel's two questions from inside GNOME Shell, which tells no other program
// where windows are: the window under a point and the pointer's position. Served on the
// shell's own session-bus connection, and only to callers that run as the shell's user.
'use strict';

const { Gio, GLib, Meta } = imports.gi;

const OBJECT_PATH = '/org/coastwheel/WindowLookup';
const INTERFACE_XML = `
<node>
  <interface name="org.coastwheel.WindowLookup1">
    <method name="WindowAt">
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="u" direction="out" name="number"/>
      <arg type="s" direction="out" name="title"/>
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

function windowAt(x, y) {
    const workspace = global.workspace_manager.get_active_workspace();
    // Bottom to top: the last window that holds the point is the one seen there.
    const actors = global.get_window_actors();
    for (let i = actors.length - 1; i >= 0; --i) {
        if (!actors[i].visible)
            continue;
        const window = actors[i].get_meta_window();
        if (!reachable(window, workspace))
            continue;
        const frame = window.get_frame_rect();
        if (x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height)
            return [window.get_stable_sequence(), window.get_title() || ''];
    }
    return [0, ''];
}

class WindowLookup {
    constructor() {
        this._ownUser = new Gio.Credentials().get_unix_user();
        this._trusted = new Map();
    }

    // Calls the answer only for a caller of our user (root's too); refuses the others.
    _fromTrustedCaller(invocation, answer) {
        const sender = invocation.get_sender();
        const known = this._trusted.get(sender);
        if (known !== undefined) {
            known ? answer() : this._refuse(invocation);
            return;
        }
        invocation.get_connection().call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixUser', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, 1000, null, (connection, result) => {
                let trusted = false;
                try {
                    const [user] = connection.call_finish(result).deep_unpack();
                    trusted = user === this._ownUser || user === 0;
                } catch (e) {
                    trusted = false;
                }
                // Unique names are never given out twice, so the answer holds for the sender's life.
                if (this._trusted.size > 256)
                    this._trusted.clear();
                this._trusted.set(sender, trusted);
                trusted ? answer() : this._refuse(invocation);
            });
    }

    _refuse(invocation) {
        invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
            'the window lookup answers only programs of the same user');
    }

    WindowAtAsync(parameters, invocation) {
        const [x, y] = parameters;
        this._fromTrustedCaller(invocation, () =>
            invocation.return_value(new GLib.Variant('(us)', windowAt(x, y))));
    }

    PointerAsync(parameters, invocation) {
        this._fromTrustedCaller(invocation, () => {
            const [x, y] = global.get_pointer();
            invocation.return_value(new GLib.Variant('(dd)', [x, y]));
        });
    }
}

class Extension {
    enable() {
        this._service = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, new WindowLookup());
        this._service.export(Gio.DBus.session, OBJECT_PATH);
    }

    disable() {
        if (this._service) {
            this._service.unexport();
            this._service = null;
        }
    }
}

function init() {
    return new Extension();
}
